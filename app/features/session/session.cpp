/*
 * Lays out two widgets: one keeps a progress indicator centred between equal stretches, and the
 * other shows that waiting widget edge to edge.
 */
#include "features/session/session_cubit.h"
#include "features/session/session_navigator.h"

#include "core/widgets/progress_indicator.h"

#include <QVBoxLayout>

AppLoadingView::AppLoadingView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(new ProgressIndicator(this), 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

SessionNavigator::SessionNavigator(SessionCubit& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AppLoadingView(this));
}
