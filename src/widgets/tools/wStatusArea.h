#pragma once
// The status bar at the bottom of a tool's task page: an Add button, a stack of four status pages
// (nothing, a progress bar, the busy animation, the result button) and a Clear button. It decides
// nothing about tasks: the tool tells it which page to show, how far a task has got and which
// outputs to reveal, through its signals. To the accessibility layer its stack is the page's
// status bar, between Add and Clear, named by what it shows (the running task, the result, how a
// per-file run ended), so a change of state is heard; a failed task's reason shows under its
// result and is the status bar's description, as are the files a per-file run could not do. While
// it shows a task's state the status bar is a stop of the keyboard's, ringed while it holds it: a
// run's Start hands the keyboard to it, so that the run's end is heard where the keyboard is, and
// Enter there reveals the outputs, as a click on the result does.
#include "ui_w_wStatusArea.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QMovie;

class WStatusArea : public QWidget, public Ui_wStatusArea {
    Q_OBJECT
public:
    enum class ButtonVisible { Show, Hide };
    enum class StatusPage { Common, Progress, Animate, Success, Fail };
    Q_ENUM(StatusPage)
    // A file a per-file run could not do: its name and why, in its task's words.
    struct FailedFile {
        QString name;
        QString reason;
    };

    explicit WStatusArea(QWidget* parent = nullptr);

    void setUI();
    void setButtonVisible(ButtonVisible tp = ButtonVisible::Show);
    // Shows the page; every call empties the outputs and sets the bar back to 0.
    void setTaskPage(StatusPage tp = StatusPage::Common);

    const QStringList& outPaths() const { return outPaths_; }
    // The last result page shown (Success or Fail), or no value before the first.
    std::optional<StatusPage> curTpStatus() const { return curTpStatus_; }
    QMovie* movie() const { return movie_; }

public Q_SLOTS:
    void slotSetPage(WStatusArea::StatusPage page);
    // A percentage; the fraction is cut off, and a value outside 0..100 leaves the bar as it is.
    void slotSetProgress(double progress);
    void slotSetOutPaths(const QStringList& outPaths);
    // Why the task shown failed, in its own words, files named by their names: under the result's
    // text, and the description of the bar and of the result; empty for no reason. Every page
    // change takes it away.
    void slotSetReason(const QString& reason);
    // How a per-file run ended, shown on the plain page and told as the bar's name ("Task
    // finished: 4 done, 2 failed") until the next page change; the rows show each file's result,
    // and the bar's description tells the files that failed ("b.png failed: its reason").
    void slotSetOutcome(int done, int failed, const QList<FailedFile>& failures = {});
    // Reveals the outputs in the file manager; nothing while there are none.
    void slotBtnResult();

protected:
    // A new width wraps the reason again.
    void resizeEvent(QResizeEvent* event) override;
    // The ring round the state shown, while it holds the keyboard.
    void paintEvent(QPaintEvent* event) override;
    // The state's focus (its ring) and keys: Enter or Space reveals the outputs.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitReason();
    // Add and Clear in the middle of the bar's lowest barHeight pixels, with or without a reason.
    void placeButtons();
    // The state shown is a stop of the keyboard's exactly while there is one; one that goes
    // empty with the keyboard on it hands the keyboard on to Clear.
    void takesKeysWhileShowing();
    // The outcome of the run that ended, shown while there is one; failed tells whether it counts
    // failures.
    void showOutcome(const QString& outcome, bool failed);
    // Names the bar by a result and tells it, also when the name stays as it was.
    void announce(const QString& name);

    QStringList outPaths_;
    std::optional<StatusPage> curTpStatus_;
    bool outcomeFailed_ = false;  // the outcome shown counts failures
    QMovie* movie_;
};
