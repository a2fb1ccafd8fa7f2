/*
 * Builds one settings row and keeps its text in step with the speed test's state. A press on the
 * button passes the image quality to the cubit, and the cubit's state changes come back to
 * showState, which rewrites the whole label. A language change goes through the same method, so
 * the text depends only on the current state and language.
 */
#include "features/connection_speed/tile_speed_test_widget.h"

#include "core/global_settings/global_settings.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "features/connection_speed/connection_speed_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>

namespace {
constexpr int kSide = 6;        // as the other settings rows
constexpr int kSlotWidth = 60;  // the settings rows' control slot
constexpr int kIconSize = 18;

// Merges the lambdas into one callable, so that std::visit picks one by the state's type. A new
// alternative in the variant does not compile until it has a lambda in showState.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
}  // namespace

TileSpeedTestWidget::TileSpeedTestWidget(ConnectionSpeedCubit& cubit, GlobalSettings& settings,
                                         const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_label(new ExpandedText(QString())),
      m_button(new IconButton(QStringLiteral("speed"), kIconSize)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kSide, 0, kSide, 0);
  layout->addWidget(m_label, 1);
  auto* slot = new QWidget;
  slot->setFixedWidth(kSlotWidth);
  auto* slotLayout = new QHBoxLayout(slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  slotLayout->addWidget(m_button, 0, Qt::AlignCenter);
  layout->addWidget(slot);

  // The quality is read at the press, not when the row is built. settings is captured by reference
  // and must outlive this row.
  connect(m_button, &IconButton::clicked, this,
          [this, &settings] { m_cubit.update(settings.imageQuality().value()); });
  connect(&m_cubit, &StateHolder::stateChanged, this, &TileSpeedTestWidget::showState);
  onLanguageChanged(this, localization, [this] { showState(); });
}

QString TileSpeedTestWidget::text() const {
  return m_label->text();
}

void TileSpeedTestWidget::showState() {
  const QString value = std::visit(Overloaded{
                                       [](const ConnectionSpeedTestInitial&) { return QString(); },
                                       [](const ConnectionSpeedTestInProgress& s) {
                                         // run counts from 0, so the first of ten runs reads "0 /
                                         // 10" and the last "9 / 10".
                                         return QStringLiteral("%1 / %2").arg(s.run).arg(s.total);
                                       },
                                       [this](const ConnectionSpeedTestFinished& s) {
                                         return s.results.toShortString(m_localization);
                                       },
                                       [this](const ConnectionSpeedTestError&) {
                                         return m_localization.tr(QStringLiteral("errors.error"));
                                       },
                                   },
                                   m_cubit.state());
  m_label->setText(m_localization.tr(QStringLiteral("settings.connection_speed")) +
                   QStringLiteral(": ") + value);
}
