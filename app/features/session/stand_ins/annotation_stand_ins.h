#pragma once

// Stand-ins for the annotation services that later work builds (the annotation store, the spaces,
// the toolset and its tools). Each keeps the name, the constructor arguments and the links of the
// real service, and — where the real one listens to the bus — a bus subscription that closing
// ends. A real service replaces its stand-in here by name.

#include "core/river_bloc/river_bloc.h"
#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"
#include "features/annotation/base/tool_type.h"

#include <QList>
#include <QObject>

#include <memory>

class DataRepository;
class MultiSceneCubit;
class RiverStreams;

// What a stand-in holder shows: nothing yet.
struct AnnotationStandInState {};

// Annotations are records of later work; the stand-ins keep none.
struct Annotation {};

class AnnotationRepository : public QObject {
  Q_OBJECT
 public:
  AnnotationRepository(QList<Annotation> annotations, DataRepository& dataRepo,
                       QObject* parent = nullptr);

 private:
  QList<Annotation> m_annotations;
  DataRepository& m_dataRepo;
};

struct AnnoSpace {};

class AnnoSpaceRepository : public QObject {
  Q_OBJECT
 public:
  AnnoSpaceRepository(QList<AnnoSpace> spaces, AuthCredentials credentials,
                      QObject* parent = nullptr);
  void seedSampleSpaces() {}

 private:
  QList<AnnoSpace> m_spaces;
  AuthCredentials m_credentials;
};

// The three tool holders live on the bus, as the real tools do.
class BrushBloc : public ToolRiverBloc<AnnotationStandInState> {
  Q_OBJECT
 public:
  explicit BrushBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};

class PointToolBloc : public ToolRiverBloc<AnnotationStandInState> {
  Q_OBJECT
 public:
  explicit PointToolBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};

class PolygonToolBloc : public ToolRiverBloc<AnnotationStandInState> {
  Q_OBJECT
 public:
  explicit PolygonToolBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};

// Which tool acts on the scenes; pan until another is chosen.
struct ToolsetState {
  ToolType activeToolType = ToolType::panScene;
};

// Owns its three tool holders and closes them with itself.
class ToolsetBloc : public RiverCubit<ToolsetState> {
  Q_OBJECT
 public:
  ToolsetBloc(AnnotationRepository& annotationRepo, DataRepository& dataRepo, RiverStreams& river,
              QObject* parent = nullptr);
  ~ToolsetBloc() override;

  ToolType activeToolType() const { return state().activeToolType; }
  // Stands for choosing a tool in the toolset panel.
  void selectTool(ToolType type) { emitState({type}); }

  BrushBloc& brushBloc() { return *m_brush; }
  PointToolBloc& pointToolBloc() { return *m_points; }
  PolygonToolBloc& polygonToolBloc() { return *m_polygon; }

  void close() override;

 private:
  std::unique_ptr<BrushBloc> m_brush;
  std::unique_ptr<PointToolBloc> m_points;
  std::unique_ptr<PolygonToolBloc> m_polygon;
};

class AnnoSpacesCubit : public RiverCubit<AnnotationStandInState> {
  Q_OBJECT
 public:
  AnnoSpacesCubit(AnnoSpaceRepository& repository, RiverStreams& river, QObject* parent = nullptr);
  void load() { m_loadStarted = true; }
  bool loadStarted() const { return m_loadStarted; }
  // The class ids of the selected space (none selected: none).
  QList<int> selectedSpaceClassIds() const { return {}; }

 private:
  AnnoSpaceRepository& m_repository;
  bool m_loadStarted = false;
};
