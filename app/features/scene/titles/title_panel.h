#pragma once

#include "core/data_repo/records.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "features/scene/titles/scene_title_services.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class FloatingPanel;
class KestrovaDialog;
class PresentationBloc;
class SceneBadge;
class SceneBloc;

// The title of an empty scene: its full name in the small title style.
class EmptySceneTitle : public ElidedLabel {
  Q_OBJECT

 public:
  EmptySceneTitle(int index, const Localization* localization, QWidget* parent = nullptr);
};

// The names of the dataset and the image a scene shows ("dataset | image", cut with an ellipsis),
// while the data selector lists that dataset's images and the image is among them. A click opens
// the image's information in a dialog.
class NonEmptySceneTitle : public QWidget {
  Q_OBJECT

 public:
  NonEmptySceneTitle(const SceneTitleServices& services, int64_t dsId, int64_t imgId,
                     bool highlighted, QWidget* parent = nullptr);

  // Whether the data selector knows the image (the title shows nothing otherwise).
  bool hasNames() const { return m_image != nullptr; }
  QString text() const;
  // Opens the information dialog (as a click does); null when the image is not known.
  KestrovaDialog* openInfo();
  // The dialog opened last, while it is open.
  KestrovaDialog* dialog() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SceneTitleServices m_services;
  ElidedLabel* m_label;
  records::ImagePtr m_image;
  QPointer<QWidget> m_dialog;
};

// The cross that closes a scene (the data selector keeps its updated selection).
class TitleCloseButton : public IconButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 18;
  static constexpr int kIconSize = 15;

  TitleCloseButton(int index, RiverStreams& river, bool highlighted, QWidget* parent = nullptr);
};

// The title over a scene: for an empty scene its name; for a scene with an image a floating panel
// (highlighted like the scene) with the badge, the image's name and the close button. It follows
// the layout, the scene, the app mode and the data selector, and places itself centred at the top
// of the rectangle given to place(). UI thread.
class TitlePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTop = 8;
  static constexpr int kGap = 4;

  TitlePanel(int index, const SceneTitleServices& services, SceneBloc& scene,
             QWidget* parent = nullptr);

  // Centres the title at the top of `area` (parent coordinates), kTop pixels down.
  void place(const QRect& area);

  bool isHighlighted() const { return m_highlighted; }
  // The parts now shown (null when not).
  EmptySceneTitle* emptyTitle() const { return m_empty; }
  FloatingPanel* panel() const { return m_panel; }
  SceneBadge* badge() const { return m_badge; }
  NonEmptySceneTitle* name() const { return m_name; }
  TitleCloseButton* closeButton() const { return m_close; }

 private:
  void rebuild();
  void watchSelector();

  int m_index;
  SceneTitleServices m_services;
  SceneBloc& m_scene;
  QRect m_area;
  bool m_highlighted = false;
  QPointer<QWidget> m_content;
  QPointer<QObject> m_watchedSelector;
  EmptySceneTitle* m_empty = nullptr;
  FloatingPanel* m_panel = nullptr;
  SceneBadge* m_badge = nullptr;
  NonEmptySceneTitle* m_name = nullptr;
  TitleCloseButton* m_close = nullptr;
};
