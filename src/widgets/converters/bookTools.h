#pragma once
// The e-book edition's tool: "Book Converter", every listed book to MOBI through calibre.
#include "widgets/converters/converters.h"

class BookConv : public BaseConverter {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit BookConv(QObject* parent = nullptr);

    // ebook-meta's facts; the book's cover picture becomes the cover.
    FileItem::Map getMeta(FileItem& item) override;
    QStringList searchList(const FileItem& item) const override;
};

// The unit's tool classes in definition order.
const ToolClasses& bookToolClasses();
