#pragma once

#include "core/themes/decorations.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class KestrovaListCard;
class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;

// An expandable card: a header (a list card with thumbnail, title, subtitle and a trailing element
// — by default an arrow that turns half a turn when expanded) above children that open and close
// with a 200 ms animation. The children are built when the tile opens and dropped once it has
// closed. The expanded state is kept in the enclosing page's storage under `storageKey`, so a
// rebuilt tile opens as the user left it.
class CustomExpansionTile : public QWidget {
  Q_OBJECT

 public:
  using ChildrenBuilder = std::function<QList<QWidget*>()>;

  CustomExpansionTile(const QString& storageKey, ChildrenBuilder children,
                      bool initiallyExpanded = false, QWidget* parent = nullptr);

  void setDecoration(std::optional<BoxDecoration> decoration);
  // Fills when expanded and when collapsed; by default the low surface container and none.
  void setExpandedColor(std::optional<QColor> color);
  void setCollapsedColor(std::optional<QColor> color);
  void setThumbnail(QWidget* thumbnail);
  void setTitle(const QString& title);
  void setTitleWidget(QWidget* title);
  void setSubtitle(const QString& subtitle);
  void setTrailing(QWidget* trailing);
  // A widget (a button) shown in the header before the tile's own turning arrow, which stays.
  void setTrailingAction(QWidget* action);

  bool isExpanded() const { return m_expanded; }
  // Opens or closes the tile, animated unless `animate` is false.
  void setExpanded(bool expanded, bool animate = true);
  // Opens a closed tile and closes an open one, as a tap on the header does.
  void toggle();

  KestrovaListCard* header() const { return m_header; }
  // The children column while it exists (the tile open or closing), else none.
  QWidget* body() const { return m_body; }
  bool isAnimating() const;

 Q_SIGNALS:
  // After a tap on the header, with the new state.
  void expansionChanged(bool expanded);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void restore();
  void applyExpanded(bool expanded, bool animate);
  void buildBody();
  void dropBody();
  void animateTo(double target);
  void setProgress(double progress);

  QString m_storageKey;
  ChildrenBuilder m_children;
  bool m_initiallyExpanded;
  bool m_restored = false;
  bool m_expanded = false;
  double m_progress = 0.0;
  std::optional<BoxDecoration> m_decoration;
  std::optional<QColor> m_expandedColor;
  std::optional<QColor> m_collapsedColor;
  KestrovaListCard* m_header;
  QWidget* m_arrow;
  QHBoxLayout* m_trailingRow = nullptr;  // holds the arrow, while it is the tile's own
  QWidget* m_body = nullptr;
  QVBoxLayout* m_layout;
  QVariantAnimation* m_animation;
};
