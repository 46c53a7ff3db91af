#pragma once
// E-books through calibre: facts and cover through ebook-meta, conversion through ebook-convert.
// Every operation runs its program once and keeps no state; none of them throws.
#include "modules/programs/conversion.h"
#include "modules/ground/orderedMap.h"

#include <QString>
#include <functional>

// Always the seven keys title, author, publisher, languages, published, identifiers and comments,
// in this order; "" where ebook-meta printed nothing for a key.
using BookFacts = OrderedMap<QString, QString>;

// Facts of a book; ebook-meta writes its cover picture at cover.
BookFacts getBookMeta(const QString& inPath, const QString& cover = QString());

namespace detail {
// The conversion behind convertBook; report gets each percentage ebook-convert prints (0 to 100).
Outcome convertBookReporting(const QString& inPath, const QString& outPath, const std::function<void(int)>& report,
                             QString* writtenPath);
}  // namespace detail

// convertBook(inPath, outPath, key, func): converts inPath into outPath (the format follows
// outPath's extension). The output takes its name only when it is whole (bookCheckFor), and a
// cover only when it decodes whole. func(key, percent) is called on this thread, before the next
// line is read, for every line that shows a percentage; key is handed back unchanged (see
// KeyedConversion). Failures, a throwing func included, end as a failure whose reason is one
// "Convert book that run command: " line.
inline constexpr KeyedConversion<&detail::convertBookReporting> convertBook{};
