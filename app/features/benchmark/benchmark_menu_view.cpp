/*
 * Shows one panel whose visible parts depend on which state the benchmark cubit holds. User
 * actions go to the cubit, and its state changes come back through showState(), which is where the
 * rows and the run's text are switched. Translated text is set by retranslate(), which ends in
 * showState() because the run's text mixes words with figures. Saving and copying both take their
 * data from results(), so a file and the clipboard get the same content apart from the moment they
 * are made.
 */
#include "features/benchmark/benchmark_menu_view.h"

#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxLines = 5;
constexpr int kIconSize = 24;
}  // namespace

BenchmarkMenuView::BenchmarkMenuView(MultiSceneBenchmarkCubit& cubit,
                                     const Localization& localization, Conditions conditions,
                                     CopyText copy, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_conditions(std::move(conditions)),
      m_copy(std::move(copy)),
      m_text(new ElidedLabel(QString(), TextRole::bodyMedium)),
      m_error(new ElidedLabel(QString(), TextRole::bodyMedium)),
      m_mode(new QComboBox),
      m_duration(new QComboBox),
      m_start(new IconButton(QStringLiteral("play_arrow"), kIconSize)),
      m_stop(new IconButton(QStringLiteral("stop"), kIconSize)),
      m_restart(new IconButton(QStringLiteral("replay"), kIconSize)),
      m_saveCsv(new QPushButton),
      m_saveJson(new QPushButton),
      m_copyJson(new QPushButton),
      m_initialRow(new QWidget),
      m_savingRow(new QWidget) {
  // The default until setAskPath() replaces it. A cancelled dialog returns an empty string, which
  // saveAsked() takes as nothing to do.
  m_askPath = [this](const QString& filter) {
    return QFileDialog::getSaveFileName(this, QString(), QString(), filter);
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  auto* heading = new ElidedLabel(QString(), TextRole::titleMedium);
  bindText(heading, localization, QStringLiteral("settings.benchmark"));
  column->addWidget(heading);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);

  // The layout belongs to a widget of its own so that showState() can hide both drop-downs with
  // one call; the saving row works the same way.
  auto* initial = new QHBoxLayout(m_initialRow);
  initial->setContentsMargins(0, 0, 0, 0);
  initial->addWidget(m_mode, 1);
  initial->addWidget(m_duration, 1);
  column->addWidget(m_initialRow);

  m_text->setMaxLines(kMaxLines);
  auto* textRow = new QHBoxLayout;
  textRow->addWidget(m_text, 1);
  textRow->addWidget(m_start);
  textRow->addWidget(m_stop);
  textRow->addWidget(m_restart);
  column->addLayout(textRow);

  // One above the other: the sidebar is too narrow for the three side by side.
  auto* saving = new QVBoxLayout(m_savingRow);
  saving->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* b : {m_saveCsv, m_saveJson, m_copyJson}) {
    // Keeps Enter from pressing one of these buttons if the panel sits in a dialog.
    b->setAutoDefault(false);
    saving->addWidget(b);
  }
  column->addWidget(m_savingRow);
  column->addWidget(m_error);
  column->addStretch(1);

  // Only the number of rows is fixed here; retranslate() fills in the labels. A row's index is its
  // position in the offered list, and the handlers below rely on that to find the chosen value.
  for (int i = 0; i < benchmarkModes().size(); ++i) m_mode->addItem(QString());
  for (int i = 0; i < BenchmarkDurations::offered().size(); ++i) m_duration->addItem(QString());

  // `activated` fires for a user's choice but not for setCurrentIndex(), so showState() can select
  // a row without sending the value back to the cubit. An index outside the list would yield a
  // default mode, which is dynamic.
  connect(m_mode, &QComboBox::activated, this,
          [this](int index) { m_cubit.switchMode(benchmarkModes().value(index)); });
  connect(m_duration, &QComboBox::activated, this, [this](int index) {
    m_cubit.setDuration(BenchmarkDurations::offered().value(index, BenchmarkDurations::kDefault));
  });
  connect(m_start, &IconButton::clicked, this, [this] {
    // A failed save from the previous run should not stay on display beside a new one.
    m_error->setText(QString());
    m_cubit.runBenchmark();
  });
  connect(m_stop, &IconButton::clicked, this, [this] { m_cubit.stopBenchmark(); });
  connect(m_restart, &IconButton::clicked, this, [this] {
    m_error->setText(QString());
    m_cubit.reset();
  });
  connect(m_saveCsv, &QPushButton::clicked, this, [this] { saveAsked(false); });
  connect(m_saveJson, &QPushButton::clicked, this, [this] { saveAsked(true); });
  connect(m_copyJson, &QPushButton::clicked, this, [this] {
    // Without a copy callback the button does nothing. The JSON bytes are UTF-8 and are decoded as
    // such.
    if (m_copy) m_copy(QString::fromUtf8(toJson(results())));
  });
  connect(&m_cubit, &StateHolder::stateChanged, this, &BenchmarkMenuView::showState);
  onLanguageChanged(this, localization, [this] { retranslate(); });
}

QString BenchmarkMenuView::text() const {
  return m_text->text();
}

QString BenchmarkMenuView::errorText() const {
  return m_error->text();
}

// Replaces labels in place rather than rebuilding the drop-downs, so the selected rows survive a
// change of language. Both lists must have as many entries as the constructor added rows.
void BenchmarkMenuView::retranslate() {
  const QList<BenchmarkMode> modes = benchmarkModes();
  for (int i = 0; i < modes.size(); ++i)
    m_mode->setItemText(i, m_localization.tr(modes.at(i).toShortString()));
  const auto durations = BenchmarkDurations::offered();
  for (int i = 0; i < durations.size(); ++i)
    m_duration->setItemText(i, BenchmarkDurations::label(m_localization, durations.at(i)));
  m_start->setToolTipText(m_localization.tr(QStringLiteral("benchmark.start")));
  m_stop->setToolTipText(m_localization.tr(QStringLiteral("benchmark.stop")));
  m_restart->setToolTipText(m_localization.tr(QStringLiteral("benchmark.restart")));
  m_saveCsv->setText(m_localization.tr(QStringLiteral("benchmark.save_csv")));
  m_saveJson->setText(m_localization.tr(QStringLiteral("benchmark.save_json")));
  m_copyJson->setText(m_localization.tr(QStringLiteral("benchmark.copy_json")));
  // The panel has just one error message, so any text present can be replaced by its new
  // translation; an empty label stays empty.
  if (!m_error->text().isEmpty())
    m_error->setText(m_localization.tr(QStringLiteral("errors.error")));
  showState();
}

// Redraws from the cubit's current state alone. At most one of the three pointers is non-null, and
// each doubles as the visibility flag of its widgets.
void BenchmarkMenuView::showState() {
  const auto& state = m_cubit.state();
  const auto tr = [this](const char* key) { return m_localization.tr(QString::fromLatin1(key)); };
  const auto* initial = std::get_if<MultiSceneBenchmarkInitial>(&state);
  const auto* active = std::get_if<MultiSceneBenchmarkActive>(&state);
  const auto* finished = std::get_if<MultiSceneBenchmarkFinished>(&state);
  m_initialRow->setVisible(initial);
  m_start->setVisible(initial);
  m_stop->setVisible(active);
  m_restart->setVisible(finished);
  m_savingRow->setVisible(finished);
  if (initial) {
    // A value not on offer gives -1, which leaves the drop-down without a selection. Dynamic modes
    // compare equal whatever their intensity, so they all find the first row.
    m_mode->setCurrentIndex(int(benchmarkModes().indexOf(initial->mode)));
    m_duration->setCurrentIndex(int(BenchmarkDurations::offered().indexOf(initial->duration)));
    m_text->setText(QString());
  } else if (active) {
    QString text = tr("benchmark.running") + QLatin1Char('\n') + active->metric.toFixedString();
    // The remaining time is optional. When present it adds a line after the metric, ending for
    // example in ": 00:01:30".
    if (active->timeLeft) {
      text += QStringLiteral(",\n") + tr("benchmark.time_left") + QStringLiteral(": ") +
              timeLeftText(*active->timeLeft);
    }
    m_text->setText(text);
  } else if (finished) {
    m_text->setText(tr("benchmark.done") + QLatin1Char('\n') +
                    finished->metric.toFixedString(true));
  }
}

BenchmarkResults BenchmarkMenuView::results() const {
  BenchmarkResults r = m_cubit.results();
  // Runs after the cubit has filled in its results, so the callback can add to the conditions or
  // overwrite them.
  if (m_conditions) m_conditions(r.conditions);
  return r;
}

bool BenchmarkMenuView::save(const QString& path, bool json) {
  const BenchmarkResults r = results();
  const bool written = saveBenchmarkFile(path, json ? toJson(r) : toCsv(r));
  // Success clears an earlier error as well, so the label reflects the latest attempt.
  m_error->setText(written ? QString() : m_localization.tr(QStringLiteral("errors.error")));
  return written;
}

void BenchmarkMenuView::saveAsked(bool json) {
  const QString path =
      m_askPath ? m_askPath(json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)"))
                : QString();
  // Cancelling leaves the error label as it was. The result of save() can be dropped because
  // save() has already shown a failure.
  if (!path.isEmpty()) save(path, json);
}
