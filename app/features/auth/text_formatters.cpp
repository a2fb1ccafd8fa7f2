#include "features/auth/text_formatters.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QValidator>

#include <algorithm>

namespace {

bool blank(const QString& text) {
  return text.trimmed().isEmpty();
}

EditingValue withCursor(QString text, int cursor) {
  // The rule's arithmetic can step outside the text (a whole selection replaced by a space).
  const int clamped = std::clamp(cursor, 0, static_cast<int>(text.size()));
  return {std::move(text), clamped};
}

// Runs the formatters inside the field's own change handling: Qt asks a validator about every new
// text (typed, pasted or set by code) together with its cursor, and takes the text and cursor it
// answers. The value before the edit is the one last answered, with the cursor where the user
// left it since.
class FormattingValidator : public QValidator {
 public:
  FormattingValidator(QLineEdit* field, QList<const TextInputFormatter*> formatters)
      : QValidator(field),
        m_formatters(std::move(formatters)),
        m_last{field->text(), field->cursorPosition()} {
    connect(field, &QLineEdit::cursorPositionChanged, this, [this, field](int, int position) {
      if (field->text() == m_last.text) m_last.cursor = position;
    });
  }

  State validate(QString& input, int& position) const override {
    if (input == m_last.text) return Acceptable;
    EditingValue value{input, position};
    for (const TextInputFormatter* formatter : m_formatters) {
      value = formatter->formatEditUpdate(m_last, value);
    }
    input = value.text;
    position = value.cursor;
    m_last = value;
    return Acceptable;
  }

 private:
  QList<const TextInputFormatter*> m_formatters;
  mutable EditingValue m_last;
};

}  // namespace

EditingValue TrimTextFormatter::formatEditUpdate(const EditingValue& oldValue,
                                                 const EditingValue& newValue) const {
  static const QRegularExpression spaces(QStringLiteral(" +"));
  QString text = blank(newValue.text) ? QString() : QString(newValue.text).remove(spaces);
  const int cursor =
      oldValue.cursor + static_cast<int>(text.size()) - static_cast<int>(oldValue.text.size());
  return withCursor(std::move(text), cursor);
}

EditingValue UpperCaseTextFormatter::formatEditUpdate(const EditingValue& oldValue,
                                                      const EditingValue& newValue) const {
  const QString& edited = newValue.text;
  QString text = blank(edited) ? QString() : edited.left(1).toUpper() + edited.mid(1).toLower();
  const int cursor =
      oldValue.cursor + static_cast<int>(edited.size()) - static_cast<int>(oldValue.text.size());
  return withCursor(std::move(text), cursor);
}

void applyFormatters(QLineEdit* field, QList<const TextInputFormatter*> formatters) {
  field->setValidator(new FormattingValidator(field, std::move(formatters)));
}
