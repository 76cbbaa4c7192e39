#ifndef PELLAVO_TEST_FILES_H
#define PELLAVO_TEST_FILES_H

// Fixture files and folder snapshots, free of widgets: the tests without a window use only this.

#include "stamp_folder.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTest>

namespace test_support {

inline QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// An opaque one-colour PNG; the colour makes every file's bytes distinct.
inline bool write_png(const QString &path, int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

// How many different colours a picture holds: a window drawn for real has more than two.
inline int colour_count(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// Every entry below a folder by relative path: a file's bytes, a link's target, or a marker for a
// folder, so that an empty folder named like a sticker counts too.
using Tree = QMap<QString, QByteArray>;
inline const QByteArray folder_marker = "<folder>";

inline void add_entries(const QString &root, const QString &prefix, Tree &tree)
{
    const QDir dir(prefix.isEmpty() ? root : root + QLatin1Char('/') + prefix);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                            | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink()) {
            tree[relative] = "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            tree[relative] = folder_marker;
            add_entries(root, relative, tree);
        } else {
            tree[relative] = read_bytes(info.filePath());
        }
    }
}

inline Tree snapshot(const QString &folder)
{
    Tree tree;
    add_entries(folder, QString(), tree);
    return tree;
}

inline void compare_trees(const Tree &actual, const Tree &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(it.key()));
}

// before, with each top-level entry named in moves at its new relative path, and the rename's
// temporary folder where it is to remain.
inline Tree moved(const Tree &before, const QMap<QString, QString> &moves, bool temp_remains)
{
    const QString temp_name = QLatin1String(stamp_folder::temp_folder_name);
    Tree tree;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString top = it.key().section(QLatin1Char('/'), 0, 0);
        const QString rest = it.key().mid(top.size());
        tree[moves.value(top, top) + rest] = it.value();
    }
    if (temp_remains && !tree.contains(temp_name))
        tree[temp_name] = folder_marker;
    return tree;
}

} // namespace test_support

#endif // PELLAVO_TEST_FILES_H
