#ifndef PELLAVO_QT_JAPANESE_H
#define PELLAVO_QT_JAPANESE_H

class QCoreApplication;

// Qt's own texts (the file and colour dialogs, the message boxes' buttons) in Japanese like the
// rest of the window, whatever the user's locale says.
namespace qt_japanese {

// Loads Qt's Japanese translations (qtbase_ja) into app and makes Japanese the default locale.
// False, with a warning, where they are not installed: Qt's texts then stay English.
bool install(QCoreApplication &app);

} // namespace qt_japanese

#endif // PELLAVO_QT_JAPANESE_H
