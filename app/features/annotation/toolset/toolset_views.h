#pragma once

#include "features/annotation/base/tool_type.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AnnoClassCompactSelector;
class AnnoSpacesCubit;
class BrushBloc;
class ElidedLabel;
class Localization;
class MultiSceneCubit;
class QHBoxLayout;
class QLabel;
class QSlider;
class ToolsetBloc;
class ToolsetButton;

// The open tool's icon and fixed name in a rounded box.
class SelectedToolBadge : public QWidget {
  Q_OBJECT

 public:
  explicit SelectedToolBadge(ToolType type, QWidget* parent = nullptr);
  QString name() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ElidedLabel* m_name;
};

// The brush's panel: pen and eraser, the size slider (the handle reads e^rad truncated) and the
// class selector.
class BrushPanel : public QWidget {
  Q_OBJECT

 public:
  BrushPanel(BrushBloc& brush, AnnoSpacesCubit& spaces, const Localization& localization,
             QWidget* parent = nullptr);
  ToolsetButton* penButton() const { return m_pen; }
  ToolsetButton* eraserButton() const { return m_eraser; }
  QSlider* slider() const { return m_slider; }
  QString sizeText() const;
  AnnoClassCompactSelector* classSelector() const { return m_classes; }

  // The slider's steps: rad × 10.
  static int sliderValue(double rad);

 private:
  void refresh();

  QPointer<BrushBloc> m_brush;
  ToolsetButton* m_pen;
  ToolsetButton* m_eraser;
  QSlider* m_slider;
  QLabel* m_size;
  AnnoClassCompactSelector* m_classes;
};

// The bar above the scenes in the annotation mode: the compact space label, then either the tool
// buttons (pan active) or the open tool's badge, panel and close button.
class ToolsetPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 60;

  ToolsetPanel(ToolsetBloc& toolset, AnnoSpacesCubit& spaces, MultiSceneCubit& msCubit,
               const Localization& localization, QWidget* parent = nullptr);

  // The tool buttons shown (none while a tool is open).
  QList<ToolsetButton*> toolButtons() const { return m_buttons; }
  ToolsetButton* closeButton() const { return m_close; }
  SelectedToolBadge* badge() const { return m_badge; }
  QWidget* toolPanel() const { return m_panel; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void updatePointsButton();
  void pressTool(ToolType type);
  void pressClose();

  QPointer<ToolsetBloc> m_toolset;
  AnnoSpacesCubit& m_spaces;
  QPointer<MultiSceneCubit> m_msCubit;
  const Localization& m_localization;
  QHBoxLayout* m_content;
  QList<ToolsetButton*> m_buttons;
  ToolsetButton* m_close = nullptr;
  SelectedToolBadge* m_badge = nullptr;
  QWidget* m_panel = nullptr;
  std::optional<ToolType> m_shown;
};
