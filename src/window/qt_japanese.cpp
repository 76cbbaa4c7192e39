#include "qt_japanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

namespace qt_japanese {

bool install(QCoreApplication &app)
{
    // Dates and sizes in the file dialog as a Japanese desktop writes them.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
        qWarning().noquote() << "Pellavo: Qt's Japanese translations (qtbase_ja) are not in"
                             << folder << "- install qt6-translations-l10n";
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

} // namespace qt_japanese
