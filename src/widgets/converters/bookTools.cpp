/*
 * Supplies what BaseConverter leaves open for books: the tool's descriptor, ".mobi" as the output
 * extension, the record's "publisher" as third column, convertBook as the conversion, and the
 * facts and search texts of a file.
 */
#include "widgets/converters/bookTools.h"

#include "modules/books.h"
#include "modules/functions.h"
#include "products.h"

const ToolClass BookConv::descriptor = converterClass({
    .className = "BookConv",
    .category = {&Omnexa::edition, &Libexa::edition},
    .name = trText("Book Converter"),
    .description = trText("Convert various book formats."),
    .icon = ":book_conv.svg",
    .inExts = {".epub", ".mobi", ".azw3", ".pdf", ".txt", ".docx"},
    .create = &createTool<BookConv>,
});

BookConv::BookConv(QObject* parent) : BaseConverter(descriptor, parent, ".mobi", "publisher", convertBook) {}

FileItem::Map BookConv::getMeta(FileItem& item) {
    // Unlike the media readers' results, what getBookMeta returns has to pass through fromTexts to
    // become a record's map.
    return FileItem::fromTexts(getBookMeta(item.inPath(), item.cover()));
}

QStringList BookConv::searchList(const FileItem& item) const { return titleAndAuthor(item); }

const ToolClasses& bookToolClasses() {
    static const ToolClasses classes = {&BookConv::descriptor};
    return classes;
}
