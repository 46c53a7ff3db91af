#pragma once
// One metadata entry as the metadata panel shows it: its text, whether the panel lets the user
// edit it, and whether the panel shows a row for it at all.
#include <QString>

struct MetaValue {
    QString value;
    bool writable = false;
    bool visible = true;

    bool operator==(const MetaValue&) const = default;
};
