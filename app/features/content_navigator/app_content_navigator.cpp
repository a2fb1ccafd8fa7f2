#include "features/content_navigator/app_content_navigator.h"

#include "core/themes/decorations.h"
#include "core/themes/theme.h"
#include "core/widgets/connection_monitor.h"
#include "core/widgets/progress_indicator.h"
#include "features/app_modes/app_mode_selector.h"
#include "features/content_navigator/content_navigation_cubit.h"
#include "features/control_center/control_center.h"
#include "features/main_view/main_view_full.h"
#include "translations/localization.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The modes selector's page: a rounded, bordered box with 20 of inner margin, centred.
class ModeSelectorBox : public QWidget {
 public:
  explicit ModeSelectorBox(QWidget* selector) {
    auto* outer = new QVBoxLayout(this);
    auto* box = new QWidget(this);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(20, 20, 20, 20);
    inner->addWidget(selector);
    m_box = box;
    // Centred between stretches rather than by alignment: a column asks an aligned item for its
    // height at the column's whole width, so the cards, narrower than that, would get the height
    // of a single line of text.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(box);
    row->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto theme = KestrovaTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme->scheme.surface);
    BoxDecoration box = Decorations::rBoxL();
    box.border = theme->scheme.outline;
    box.paint(painter, QRectF(m_box->geometry()));
  }

 private:
  QWidget* m_box;
};

// A progress indicator, centred, on the surface colour.
QWidget* waitingContent() {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new ProgressIndicator(page), 0, Qt::AlignCenter);
  return page;
}

}  // namespace

AppContentNavigator::AppContentNavigator(const AppServices& app, const SessionServices& session,
                                         QWidget* parent)
    : QWidget(parent), m_app(app), m_session(session), m_stack(new QStackedLayout(this)) {
  m_stack->setContentsMargins(0, 0, 0, 0);
  connect(m_session.contentNavigation, &StateHolder::stateChanged, this,
          &AppContentNavigator::rebuild);
  rebuild();
}

void AppContentNavigator::rebuild() {
  ContentNavigationCubit& navigation = *m_session.contentNavigation;
  QWidget* next = std::visit(
      [&](const auto& state) -> QWidget* {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, ContentNavStateModeSelector>) {
          auto* selector = new AppModeSelector(AppModeSelector::Form::page, *m_app.settings,
                                               *m_app.localization);
          connect(selector, &AppModeSelector::modeChosen, &navigation,
                  [&navigation] { navigation.moveToMainView(); });
          return new ModeSelectorBox(selector);
        } else if constexpr (std::is_same_v<S, ContentNavStateMain>) {
          // The keyboard detector of the scenes wraps the main view once the scenes arrive.
          return new ConnectionMonitor(new MainViewFull(m_app, m_session), *m_app.river,
                                       *m_app.localization);
        } else if constexpr (std::is_same_v<S, ContentNavStateControlCenter>) {
          auto* center = new ControlCenter(m_app, m_session);
          connect(center, &ControlCenter::backRequested, &navigation,
                  [&navigation] { navigation.moveToMainView(); });
          return new ConnectionMonitor(center, *m_app.river, *m_app.localization);
        } else {
          return waitingContent();
        }
      },
      navigation.state());
  // Exactly one content: the old one leaves at once and is deleted once its signals are done.
  if (m_content) {
    m_stack->removeWidget(m_content);
    m_content->hide();
    m_content->deleteLater();
  }
  m_content = next;
  m_stack->addWidget(m_content);
  m_stack->setCurrentWidget(m_content);
}
