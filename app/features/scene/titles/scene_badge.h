#pragma once

#include "features/scene/titles/scene_title_services.h"

#include <QWidget>

class PresentationBloc;

// The badge at the left of a scene's title. In annotation mode: a padlock (open while the scene's
// tools are active) that toggles the tools lock, followed by the scene's number when the layout
// has more than one scene. In the other modes: the scene's number only, and nothing at all with a
// single scene; it does not react to clicks then. UI thread.
class SceneBadge : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 20;
  static constexpr int kIconSize = 12;

  SceneBadge(int index, const SceneTitleServices& services, PresentationBloc& presentation,
             bool highlighted, QWidget* parent = nullptr);

  // Whether anything is shown (the panel hides the badge otherwise).
  bool hasContent() const;
  bool showsLock() const { return m_lockMode; }
  bool locked() const;
  // The scene's number, or empty when the badge shows none.
  QString number() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();

  int m_index;
  SceneTitleServices m_services;
  PresentationBloc& m_presentation;
  bool m_highlighted;
  bool m_lockMode = false;
  bool m_multi = false;
};
