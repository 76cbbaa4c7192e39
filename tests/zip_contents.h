/*
 * read copies an archive's entries into memory and closes it before returning, so the result holds
 * no libzip handle.
 */
#ifndef PELLAVO_ZIP_CONTENTS_H
#define PELLAVO_ZIP_CONTENTS_H

// An archive read back with libzip: its entries' names and bytes, in the archive's order.

#include "native_name.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <zip.h>

namespace zip_contents {

struct Contents
{
    bool opened = false;
    QList<QPair<QString, QByteArray>> entries;
    QStringList names() const
    {
        QStringList list;
        for (const auto &entry : entries)
            list.append(entry.first);
        return list;
    }
};

inline Contents read(const QString &path)
{
    Contents contents;
    int error = 0;
    // ZIP_CHECKCONS adds stricter consistency checks, so an inconsistent archive also fails to
    // open and leaves opened false.
    zip_t *zip = zip_open(native_name::encode(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return contents;
    contents.opened = true;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_index(zip, zip_uint64_t(i), 0, &info);
        QByteArray bytes(qsizetype(info.size), '\0');
        if (zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0)) {
            const zip_int64_t got = zip_fread(file, bytes.data(), info.size);
            // A short read keeps only the bytes that arrived, and a failed one (-1) leaves the
            // entry empty.
            bytes.resize(qsizetype(got < 0 ? 0 : got));
            zip_fclose(file);
        }
        // info.name belongs to the archive, so it is copied before zip_discard frees it.
        contents.entries.append({QString::fromUtf8(info.name), bytes});
    }
    zip_discard(zip);
    return contents;
}

} // namespace zip_contents

#endif // PELLAVO_ZIP_CONTENTS_H
