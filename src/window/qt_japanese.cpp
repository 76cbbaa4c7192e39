/*
 * Sets up two translators and the default locale so that Qt's own texts come out in Japanese. The
 * small built-in one is installed first and the loaded one after it; Qt asks the latest installed
 * first, so the built-in one only fills gaps. It and the locale stay in force when loading fails.
 */
#include "qt_japanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

#include <utility>

namespace qt_japanese {

namespace {

// The file dialog's kinds of entry, which Qt's Japanese translations of 6.4 leave in English.
class FileKinds : public QTranslator
{
public:
    using QTranslator::QTranslator;
    // No file is loaded into this translator, so the inherited answer would be true and Qt would
    // take it to have no texts.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *text, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const std::pair<const char *, const char *> kinds[] = {
                {"Folder", "フォルダ"},
                {"File", "ファイル"},
                {"%1 File", "%1 ファイル"},
                {"Drive", "ドライブ"},
        };
        for (const auto &[english, japanese] : kinds) {
            if (qstrcmp(text, english) == 0)
                return QString::fromUtf8(japanese);
        }
        // A null string means no translation here: Qt goes on to the next translator and finally
        // to the source text.
        return QString();
    }
};

} // namespace

bool install(QCoreApplication &app)
{
    app.installTranslator(new FileKinds(&app));
    // Dates and sizes in the file dialog as a Japanese desktop writes them.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
        qWarning().noquote() << "Pellavo: Qt's Japanese translations (qtbase_ja) are not in"
                             << folder << "- install qt6-translations-l10n";
        // Its parent would otherwise keep the unused translator until the application object goes.
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

} // namespace qt_japanese
