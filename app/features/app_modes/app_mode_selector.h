#pragma once

#include "core/global_settings/app_mode.h"

#include <QWidget>

class AppModeCard;
class DoNotAskAgainCheckBox;
class GlobalSettings;
class KestrovaDialog;
class Localization;

// The modes selector: one card per mode the logged-in user may use, in order, above the
// "show on start" check box.
//
// Page form (the first screen of a session): a header above the cards, at most 500 wide; pressing
// a card writes the mode and emits modeChosen(), on which the content navigator moves to the main
// view. Dialog form (from the sidebar): openDialog() shows the same content in a dialog titled
// with the app mode; the current mode's card is highlighted and the dialog stays open.
class AppModeSelector : public QWidget {
  Q_OBJECT

 public:
  enum class Form { page, dialog };
  static constexpr int kPageMaxWidth = 500;

  AppModeSelector(Form form, GlobalSettings& settings, const Localization& localization,
                  QWidget* parent = nullptr);

  // Opens the dialog form over `parent`'s window; it deletes itself when closed.
  static KestrovaDialog* openDialog(GlobalSettings& settings, const Localization& localization,
                                    QWidget* parent);

  Form form() const { return m_form; }
  const QList<AppModeCard*>& cards() const { return m_cards; }
  DoNotAskAgainCheckBox* checkBox() const { return m_checkBox; }

 Q_SIGNALS:
  // A card was pressed and the mode written.
  void modeChosen(AppMode mode);

 private:
  void choose(AppMode mode);
  void showCurrentMode();

  Form m_form;
  GlobalSettings& m_settings;
  QList<AppModeCard*> m_cards;
  DoNotAskAgainCheckBox* m_checkBox;
};
