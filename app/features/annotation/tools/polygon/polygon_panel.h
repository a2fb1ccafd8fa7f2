#pragma once

#include <QPointer>
#include <QWidget>

class AnnoClassCompactSelector;
class AnnoSpacesCubit;
class Localization;
class PolygonToolBloc;
class ToolsetButton;

// The polygon tool's panel: the add, delete and move mode buttons (the polygon symbol with a small
// plus, bin or crossed arrows in its lower right), each highlighted while its mode is current, and
// the class selector for new polygons.
class PolygonPanel : public QWidget {
  Q_OBJECT

 public:
  PolygonPanel(PolygonToolBloc& polygon, AnnoSpacesCubit& spaces, const Localization& localization,
               QWidget* parent = nullptr);

  ToolsetButton* addButton() const { return m_add; }
  ToolsetButton* deleteButton() const { return m_delete; }
  ToolsetButton* moveButton() const { return m_move; }
  AnnoClassCompactSelector* classSelector() const { return m_classes; }

 private:
  void refresh();

  QPointer<PolygonToolBloc> m_polygon;
  ToolsetButton* m_add;
  ToolsetButton* m_delete;
  ToolsetButton* m_move;
  AnnoClassCompactSelector* m_classes;
};
