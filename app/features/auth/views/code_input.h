#pragma once

#include <QString>
#include <QWidget>

// The six-cell input of an e-mailed code. It takes digits only: typed one by one, or pasted — a
// pasted text gives its digits, as many as there are empty cells (a seventh digit is dropped).
// Reaching the sixth digit reports the code once; Backspace takes back the last digit.
class CodeInput : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLength = 6;
  static constexpr QSize kCellSize{44, 52};
  static constexpr int kGap = 8;

  explicit CodeInput(QWidget* parent = nullptr);

  QString code() const { return m_code; }
  // Adds the digits of `text` to the code, as typing or pasting them does.
  void insert(const QString& text);
  void clear();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  void codeChanged(const QString& code);
  // The sixth digit was entered.
  void completed(const QString& code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect cellRect(int index) const;

  QString m_code;
};
