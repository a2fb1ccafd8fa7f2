/*
 * Builds the widgets that the login flow's screens share and shows them the progress of a
 * submission. A screen fills the form's body with fields and buttons and puts a response area
 * under it. The follower passes each form status to that area and adds a snack bar when the
 * connection fails. Labels and colours are bound to the localization and the theme rather than set
 * once.
 */
#include "features/auth/views/auth_form.h"

#include "core/themes/kestrova_style.h"
#include "core/themes/theme.h"
#include "core/widgets/progress_indicator.h"
#include "core/widgets/snack_bar.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

AuthForm::AuthForm(const QString& titleKey, const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 10, 30, 10);
  layout->setSpacing(10);
  if (!titleKey.isEmpty()) {
    auto* title = new QLabel(this);
    title->setAlignment(Qt::AlignCenter);
    theming::bindTextStyle(title, TextRole::headlineSmall);
    bindText(title, localization, titleKey);
    layout->addWidget(title);
  }
  // The body is a nested layout of its own, so whatever a screen adds later stays below the title.
  m_body = new QVBoxLayout;
  m_body->setSpacing(10);
  layout->addLayout(m_body);
}

AuthTextField::AuthTextField(const QString& hintKey, const Localization& localization, bool hidden,
                             QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_error(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  m_field->setMinimumHeight(40);
  m_field->setTextMargins(8, 0, 8, 0);
  if (hidden) m_field->setEchoMode(QLineEdit::Password);
  bindPlaceholderText(m_field, localization, hintKey);
  m_error->setWordWrap(true);
  m_error->hide();
  // A QLabel draws its text with WindowText. The palette is copied, changed and set back, so its
  // other colours stay as they were.
  theming::bind(m_error, [error = m_error](const KestrovaTheme& theme) {
    error->setFont(theme.text.bodySmall.font);
    QPalette p = error->palette();
    p.setColor(QPalette::WindowText, theme.scheme.error);
    error->setPalette(p);
  });
  layout->addWidget(m_field);
  layout->addWidget(m_error);
}

QString AuthTextField::text() const {
  return m_field->text();
}

void AuthTextField::setError(const std::optional<QString>& error) {
  // An error that is present but empty would still show the label, since visibility follows the
  // optional and not the text. While hidden, the label takes no room in the layout.
  m_error->setText(error.value_or(QString()));
  m_error->setVisible(error.has_value());
}

QString AuthTextField::error() const {
  // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
  // the window is not shown yet, and the error would be lost to the caller.
  return m_error->isHidden() ? QString() : m_error->text();
}

ResponseArea::ResponseArea(const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_localization(localization),
      m_progress(new ProgressIndicator(this)),
      m_text(new QLabel(this)) {
  // The fixed height keeps the form above from moving when the indicator or a text comes and goes.
  // The indicator gets 40 - 4 = 36 each way.
  setFixedHeight(kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_progress->setFixedSize(kHeight - 4, kHeight - 4);
  layout->addWidget(m_progress, 0, Qt::AlignCenter);
  layout->addWidget(m_text, 0, Qt::AlignCenter);
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setWordWrap(true);
  theming::bind(m_text, [text = m_text](const KestrovaTheme& theme) {
    QFont font = theme.text.bodyLarge.font;
    font.setPixelSize(15);
    text->setFont(font);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, QColor(Qt::red));
    text->setPalette(p);
  });
  // The failure is kept as a key because a text already translated could not be put into another
  // language.
  onLanguageChanged(m_text, localization, [this] {
    m_text->setText(m_failureKey ? m_localization.tr(*m_failureKey) : QString());
  });
  // Hides both children, which would otherwise appear together with the area.
  showStatus(InitialFormStatus{});
}

void ResponseArea::showStatus(const FormSubmissionStatus& status) {
  // Only SubmissionFailed carries a text for this area. After ConnectionFailed both children are
  // hidden, and the message comes from FormStatusFollower instead.
  const auto* failed = std::get_if<SubmissionFailed>(&status);
  m_failureKey = failed ? std::optional(failed->text()) : std::nullopt;
  m_text->setText(m_failureKey ? m_localization.tr(*m_failureKey) : QString());
  m_text->setVisible(m_failureKey.has_value());
  m_progress->setVisible(std::holds_alternative<FormSubmitting>(status));
}

bool ResponseArea::showsProgress() const {
  return !m_progress->isHidden();
}

QString ResponseArea::text() const {
  return m_text->isHidden() ? QString() : m_text->text();
}

QPushButton* authButton(const QString& key, const Localization& localization, const char* variant,
                        QWidget* parent) {
  auto* button = new QPushButton(parent);
  if (variant) button->setProperty(KestrovaStyle::kVariantProperty, QString::fromLatin1(variant));
  button->setCursor(Qt::PointingHandCursor);
  bindText(button, localization, key);
  return button;
}

// Being a child of the screen, the follower is deleted with it, which also ends its connection to
// the holder.
FormStatusFollower::FormStatusFollower(QWidget* screen, ResponseArea* area,
                                       std::function<QString()> barText)
    : QObject(screen), m_screen(screen), m_area(area), m_barText(std::move(barText)) {}

void FormStatusFollower::follow(const FormSubmissionStatus& status) {
  m_area->showStatus(status);
  const bool connectionFailed = std::holds_alternative<ConnectionFailed>(status);
  // Once per failed submission: typing afterwards keeps the status but shows no new bar.
  if (connectionFailed && !m_connectionFailed) showSnackBar(m_screen, m_barText());
  // Remembered after the check, so that only a turn to ConnectionFailed counts. The sequence
  // failed, failed, submitting, failed shows two bars: one at the first status and one at the
  // last.
  m_connectionFailed = connectionFailed;
}
