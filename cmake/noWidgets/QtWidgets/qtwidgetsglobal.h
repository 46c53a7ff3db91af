// Stands in front of Qt's own header for the back ends and the products layer: every QtWidgets
// header includes this one first, so a unit below the widgets that includes a widget header fails
// here. (Plain names such as <QWidget> are not found at all: QtWidgets is not on their path.)
#error "the back ends use no widgets: this unit belongs in src/widgets, or needs no QtWidgets header"
