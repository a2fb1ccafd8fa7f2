#pragma once

#include <QIcon>
#include <QToolButton>

#include <functional>

class Localization;

// A round flag picture at `size` × `size` pixels; a picture that cannot be read gives an empty
// (transparent) space of the same size. UI thread.
QIcon flagIcon(const QString& path, int size);
// Where the flag of a language is: "assets/images/flags/<code>.png", compiled into the library.
QString flagPath(const QString& language);

// The language menu: its face shows the current language's flag; the list shows each supported
// language's flag and name. Picking one runs `onPicked` (by default: switch to that language).
class PopupLanguageMenu : public QToolButton {
  Q_OBJECT

 public:
  explicit PopupLanguageMenu(Localization& localization, QWidget* parent = nullptr);
  PopupLanguageMenu(Localization& localization, std::function<void(const QString&)> onPicked,
                    QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showCurrentLanguage();

  Localization& m_localization;
};
