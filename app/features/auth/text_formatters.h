#pragma once

#include <QString>

class QLineEdit;

// A field's text with its cursor, before or after an edit.
struct EditingValue {
  QString text;
  int cursor = 0;

  bool operator==(const EditingValue&) const = default;
};

// Rewrites a field's text on every edit. The cursor moves by how much the text grew.
class TextInputFormatter {
 public:
  virtual ~TextInputFormatter() = default;
  virtual EditingValue formatEditUpdate(const EditingValue& oldValue,
                                        const EditingValue& newValue) const = 0;
};

// Removes every space; a text of white space only becomes empty. The cursor keeps its place
// relative to what was typed (old offset plus the growth of the text).
class TrimTextFormatter : public TextInputFormatter {
 public:
  EditingValue formatEditUpdate(const EditingValue& oldValue,
                                const EditingValue& newValue) const override;
};

// First character upper case, the rest lower case; a text of white space only becomes empty. The
// cursor moves by the growth of the edited text.
class UpperCaseTextFormatter : public TextInputFormatter {
 public:
  EditingValue formatEditUpdate(const EditingValue& oldValue,
                                const EditingValue& newValue) const override;
};

// Runs the formatters, in order, on every edit the user makes in `field` (not on setText from
// code). The field owns the hook.
void applyFormatters(QLineEdit* field, QList<const TextInputFormatter*> formatters);
