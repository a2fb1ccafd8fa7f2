#pragma once

#include "features/benchmark/benchmark_results.h"

#include <QWidget>

#include <functional>

class ElidedLabel;
class IconButton;
class Localization;
class MultiSceneBenchmarkCubit;
class QComboBox;
class QPushButton;
class QWidget;

// The benchmark's sidebar panel: a heading, then by state — the mode and time drop-downs with a
// start button; the running figures and the time left with a stop button; the final figures with
// a restart button and the ways to keep them (a CSV or JSON file, the JSON on the clipboard). A
// file that cannot be written shows the error text. UI thread.
class BenchmarkMenuView : public QWidget {
  Q_OBJECT

 public:
  // What the panel knows of the run's setting beyond the holder: filled into saved results.
  using Conditions = std::function<void(BenchmarkConditions&)>;
  // Asks for a file name ("" when the user cancels); `filter` as QFileDialog takes it.
  using AskPath = std::function<QString(const QString& filter)>;
  using CopyText = std::function<void(const QString& text)>;

  BenchmarkMenuView(MultiSceneBenchmarkCubit& cubit, const Localization& localization,
                    Conditions conditions = {}, CopyText copy = {}, QWidget* parent = nullptr);

  // A save dialog by default.
  void setAskPath(AskPath ask) { m_askPath = std::move(ask); }

  QString text() const;
  QString errorText() const;
  QComboBox* modeBox() const { return m_mode; }
  QComboBox* durationBox() const { return m_duration; }
  IconButton* startButton() const { return m_start; }
  IconButton* stopButton() const { return m_stop; }
  IconButton* restartButton() const { return m_restart; }
  QPushButton* saveCsvButton() const { return m_saveCsv; }
  QPushButton* saveJsonButton() const { return m_saveJson; }
  QPushButton* copyJsonButton() const { return m_copyJson; }

  // The finished run's figures, as saved.
  BenchmarkResults results() const;
  // Writes them to `path`; false (and the error text shown) when that failed.
  bool save(const QString& path, bool json);

 private:
  void showState();
  void retranslate();
  void saveAsked(bool json);

  MultiSceneBenchmarkCubit& m_cubit;
  const Localization& m_localization;
  Conditions m_conditions;
  CopyText m_copy;
  AskPath m_askPath;
  ElidedLabel* m_text;
  ElidedLabel* m_error;
  QComboBox* m_mode;
  QComboBox* m_duration;
  IconButton* m_start;
  IconButton* m_stop;
  IconButton* m_restart;
  QPushButton* m_saveCsv;
  QPushButton* m_saveJson;
  QPushButton* m_copyJson;
  QWidget* m_initialRow;
  QWidget* m_savingRow;
};
