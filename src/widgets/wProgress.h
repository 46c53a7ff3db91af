#pragma once
// The small modal dialog a tool runs while its loader reads newly added files: one slim bar and
// a title naming the file read last. The tool feeds it the loader's reports on the GUI thread.
#include "ui_w_wProgress.h"

#include <QDialog>
#include <QPointer>

class WProgress : public QDialog, public Ui_wProgress {
    Q_OBJECT
public:
    explicit WProgress(QWidget* parent = nullptr);

    void setUI();
    // Runs the dialog over its window until it closes, the window taking no input meanwhile, and
    // returns its result. Not through Qt's modality: a window that blocks never hears the close the
    // window system asks of it (Qt drops it), so closing the program while files load was lost;
    // the window is disabled instead, and its close is carried out (the end of the program ends
    // this run too).
    int exec() override;
    // Takes the window's input away now, ahead of exec (the files are chosen, their load is to
    // come); exec, or release when no load came, gives it back. Nothing when the window takes no
    // input already.
    void hold();
    // Gives the window back the input hold or exec took, the keyboard back where it was if that
    // is still in sight; nothing when none was taken.
    void release();

public Q_SLOTS:
    // One loader report: the path of the file just loaded and the percentage done so far.
    // A report of 100 or more ends the run.
    void updateValue(const QString& data, double progress);
    // The loader has ended, whether after its last file or on an error: the dialog closes even
    // when no report of 100 came. Like the reports, it arrives queued, so it is handled inside
    // exec() even when the loader ended before the dialog opened.
    void finish();

protected:
    // Escape does not close the dialog: a load cannot be stopped from here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Over its window's middle, at the size it has.
    void placeOverWindow();

    QPointer<QWidget> heldWindow_;  // the window whose input is held, while it is
    QPointer<QWidget> heldFocus_;   // where its keyboard was then
};
