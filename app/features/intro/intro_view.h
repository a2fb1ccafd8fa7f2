#pragma once

#include <QPixmap>
#include <QWidget>

struct AppServices;
class GlobalSettings;
class Localization;
class QLabel;
class ThemeSwitcherButton;

// The frame of the waiting, version and login screens, on the surface colour: a form area with the
// app's title and logo above the given content, centred in the window; the theme switch above the
// language menu in the top right corner. When the window is wider than 800 a tissue illustration
// stands to the left of the form and the area is twice as wide. When the window is well larger
// than the area (75 more both ways when wide, 100 otherwise) the area gets a rounded border.
//
//   auto* page = new IntroView(new VersionLoadingView(…), services);
class IntroView : public QWidget {
  Q_OBJECT

 public:
  // Form area of a narrow window, of a wide one (the form half), and the height of a tall form.
  static constexpr QSize kBaseSize{420, 540};
  static constexpr QSize kWideSize{460, 580};
  static constexpr int kTallHeight = 650;
  static constexpr int kIllustrationMargin = 20;
  static constexpr double kBorderRadius = 28;
  static constexpr double kIllustrationRadius = 16;
  static inline const QString kLogoPath = QStringLiteral(":/assets/images/logo.png");
  static inline const QString kIllustrationPath =
      QStringLiteral(":/assets/images/hist_preview.jpg");

  // `content` is placed below the title and owned by the view; a tall view has a 650-high form.
  IntroView(QWidget* content, const AppServices& services, bool tall = false,
            QWidget* parent = nullptr);
  IntroView(QWidget* content, GlobalSettings& settings, Localization& localization,
            bool tall = false, QWidget* parent = nullptr);

  QWidget* content() const { return m_content; }
  bool isTall() const { return m_tall; }
  // How the frame is laid out at the current window size.
  bool showsIllustration() const { return m_wide; }
  bool hasBorder() const { return m_bordered; }
  QRect areaRect() const { return m_area; }
  QRect formRect() const;
  QRect illustrationRect() const;
  ThemeSwitcherButton* themeSwitcher() const { return m_themeSwitcher; }
  QWidget* languageMenu() const { return m_languageMenu; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void relayout();
  int windowWidth() const;

  QWidget* m_content;
  bool m_tall;
  QWidget* m_form;
  QLabel* m_logo;
  QWidget* m_corner;
  ThemeSwitcherButton* m_themeSwitcher;
  QWidget* m_languageMenu;
  QPixmap m_illustration;
  QPixmap m_illustrationScaled;
  QWidget* m_watchedWindow = nullptr;
  QRect m_area;
  bool m_wide = false;
  bool m_bordered = false;
};
