/*
 * Builds reusable widgets from stacked layouts, callbacks and one modal dialog. The status
 * indicator is driven by a holder and renders again on every state change, while the load stack
 * shows whichever face its owner asks for. The buttons and the dataset selector pass a user's
 * choice to a callback given at construction. The dialog fills in its description through a
 * coroutine that may outlive it, and runs its action only after a click has closed it.
 * Descriptions and error messages go into labels made by plainLabel(). Localization is held by
 * reference, so it must outlive these widgets.
 */
#include "features/control_center/ccntr_widgets.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "platform/clipboard.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kStatusIconSize = 24;
constexpr int kDialogMaxWidth = 600;

}  // namespace

QLabel* plainLabel(const QString& text, QWidget* parent, bool wordWrap) {
  auto* label = new QLabel(text, parent);
  // QLabel's default format guesses whether a text is rich; a fixed plain format shows any tags as
  // ordinary characters.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wordWrap);
  return label;
}

// CCntrLoadStack

CCntrLoadStack::CCntrLoadStack(const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_localization(localization),
      m_stack(new QStackedLayout(this)),
      m_progress(new QWidget(this)),
      m_error(plainLabel({}, this)),
      m_loaded(new QWidget(this)) {
  auto* progressLayout = new QVBoxLayout(m_progress);
  progressLayout->addWidget(new ProgressIndicator(m_progress), 0, Qt::AlignCenter);
  m_error->setWordWrap(true);
  m_error->setAlignment(Qt::AlignCenter);
  // The first widget added to a QStackedLayout becomes the current one, so a new stack shows the
  // progress face until another is asked for.
  m_stack->addWidget(m_progress);
  m_stack->addWidget(m_error);
  m_stack->addWidget(m_loaded);
}

void CCntrLoadStack::showProgress() {
  m_stack->setCurrentWidget(m_progress);
}

void CCntrLoadStack::showError(const QString& message) {
  // The catalogue word is looked up at the moment of the call and joined to the message, so the
  // label holds one finished string.
  m_error->setText(m_localization.tr(QStringLiteral("control_center.error")) +
                   QStringLiteral(": ") + message);
  m_stack->setCurrentWidget(m_error);
}

void CCntrLoadStack::showLoaded() {
  m_stack->setCurrentWidget(m_loaded);
}

// The label keeps its last text after another face is shown, which is why the current widget is
// checked before the text is returned.
QString CCntrLoadStack::errorText() const {
  return m_stack->currentWidget() == m_error ? m_error->text() : QString();
}

// CCntrStatusIndicator

CCntrStatusIndicator::CCntrStatusIndicator(CCntrStatusCubit& status, QWidget* parent)
    : QWidget(parent),
      m_status(status),
      m_stack(new QStackedLayout(this)),
      m_icon(new QLabel(this)),
      m_progress(new ProgressIndicator(this)),
      m_error(plainLabel({}, this)) {
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_progress->setFixedSize(kStatusIconSize, kStatusIconSize);
  // The width limit keeps a long message from pushing the title aside; the tooltip set in render()
  // holds more of the text.
  m_error->setMaximumWidth(400);
  m_error->setWordWrap(false);
  m_stack->addWidget(m_icon);
  m_stack->addWidget(m_progress);
  m_stack->addWidget(m_error);
  connect(&m_status, &StateHolder::stateChanged, this, &CCntrStatusIndicator::render);
  // The connection only reports later changes, so the state the holder already has is drawn here.
  render();
}

// Returns the label's text whichever face shows; shownKind() tells whether an error is the current
// state.
QString CCntrStatusIndicator::errorText() const {
  return m_error->text();
}

// Draws the holder's current state from scratch: the kind's name, the visible face and its colours
// are all set here. Initial and loaded share the last branch, so a new alternative in
// CCntrStatusState would land there and show as "loaded" until it gets a branch of its own.
void CCntrStatusIndicator::render() {
  const auto theme = KestrovaTheme::of(this);
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, CCntrStatusStateLoading>) {
          m_kind = QStringLiteral("loading");
          m_stack->setCurrentWidget(m_progress);
        } else if constexpr (std::is_same_v<S, CCntrStatusStateError>) {
          m_kind = QStringLiteral("error");
          // One line: control characters of an outside text must not break the title bar.
          QString line = s.message;
          // Each control character becomes one space, so "disk\nfull" shows as "disk full" and the
          // length stays the same.
          for (QChar& c : line) {
            if (c.isNull() || c.category() == QChar::Other_Control) c = QLatin1Char(' ');
          }
          m_error->setText(line);
          // The tooltip takes at most the first 2000 characters, so a huge server reply cannot
          // fill the screen.
          m_error->setToolTip(line.left(2000));
          QPalette palette = m_error->palette();
          palette.setColor(QPalette::WindowText, theme->scheme.error);
          m_error->setPalette(palette);
          m_stack->setCurrentWidget(m_error);
        } else {
          const bool initial = std::is_same_v<S, CCntrStatusStateInitial>;
          m_kind = initial ? QStringLiteral("initial") : QStringLiteral("loaded");
          const QColor color = initial ? theme->scheme.primary : theme->scheme.onSurfaceVariant;
          m_icon->setPixmap(Icons::pixmap(QStringLiteral("cloud_done"), kStatusIconSize, color,
                                          devicePixelRatioF()));
          m_stack->setCurrentWidget(m_icon);
        }
      },
      m_status.state());
}

// CCntrDatasetSelector

CCntrDatasetSelector::CCntrDatasetSelector(QList<records::DatasetPtr> datasets,
                                           records::DatasetPtr current,
                                           std::function<void(records::DatasetPtr)> onSelect,
                                           const Localization& localization, bool withLabel,
                                           QWidget* parent)
    : QWidget(parent), m_datasets(std::move(datasets)), m_combo(new QComboBox(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  if (withLabel) {
    auto* label = new QLabel(this);
    onLanguageChanged(label, localization, [label, &localization] {
      label->setText(localization.tr(QStringLiteral("control_center.ds_selector")) +
                     QStringLiteral(": "));
    });
    row->addWidget(label);
  }
  m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_combo->setMaximumWidth(500);
  // Items are added in list order, so a drop-down index is also an index into m_datasets; two
  // datasets with the same name stay distinct. Entries must not be null, as their names are read
  // here.
  for (const records::DatasetPtr& dataset : m_datasets) m_combo->addItem(dataset->name());
  // Without a current dataset, or with one that is not in the list, the index is -1 and the
  // drop-down shows no selection.
  const qsizetype index = current ? m_datasets.indexOf(current) : -1;
  m_combo->setCurrentIndex(int(index));
  m_combo->setEnabled(!m_datasets.isEmpty());
  row->addWidget(m_combo);
  row->addStretch(1);
  // QComboBox emits activated only for a user's choice, so the setCurrentIndex() call above does
  // not reach onSelect. Choosing the entry already selected does call it again. The callback is
  // not checked and must be set.
  connect(m_combo, &QComboBox::activated, this, [this, onSelect = std::move(onSelect)](int i) {
    // A cleared choice selects nothing.
    if (i < 0 || i >= m_datasets.size()) return;
    onSelect(m_datasets[i]);
  });
}

// Buttons

ReloadButton::ReloadButton(std::function<void()> onReload, const Localization& localization,
                           QWidget* parent)
    : ToolsetButton(QStringLiteral("refresh"), parent) {
  onLanguageChanged(this, localization, [this, &localization] {
    setToolTipText(localization.tr(QStringLiteral("control_center.btn_tooltip.reload")));
  });
  // The callback is called unchecked, so it must not be empty.
  connect(this, &ToolsetButton::pressed, this, [onReload = std::move(onReload)] { onReload(); });
}

AddButton::AddButton(const QString& tooltipKey, std::function<void()> onAdd,
                     const Localization& localization, QWidget* parent)
    : ToolsetButton(QStringLiteral("add"), parent) {
  // The key is captured by value because the callback runs again on later language changes, long
  // after the caller's string may be gone.
  onLanguageChanged(this, localization, [this, &localization, tooltipKey] {
    setToolTipText(localization.tr(tooltipKey));
  });
  connect(this, &ToolsetButton::pressed, this, [onAdd = std::move(onAdd)] { onAdd(); });
}

CopyToClipboardButton::CopyToClipboardButton(QString text, int size, platform::Clipboard* clipboard,
                                             const Localization& localization, QWidget* parent)
    : IconButton(QStringLiteral("content_copy"), size, parent) {
  setToolTipText(localization.tr(QStringLiteral("control_center.btn_tooltip.clipboard")));
  connect(this, &QAbstractButton::clicked, this, [text = std::move(text), clipboard] {
    // Without a clipboard a click does nothing. The pointer is borrowed, not owned, and the text
    // is the one given at construction.
    if (clipboard) clipboard->setText(text);
  });
}

// NumberPuzzle

NumberPuzzle NumberPuzzle::random() {
  NumberPuzzle puzzle;
  QRandomGenerator* random = QRandomGenerator::global();
  // A repeated number is dropped and drawn again: 17, 42, 17, 5, 80 gives 17, 42, 5, 80. Distinct
  // numbers matter because choose() compares values, and a duplicate of the answer would confirm
  // from two buttons.
  while (puzzle.numbers.size() < 4) {
    const int n = int(random->bounded(100));
    if (!puzzle.numbers.contains(n)) puzzle.numbers.append(n);
  }
  puzzle.answer = puzzle.numbers[int(random->bounded(4))];
  return puzzle;
}

// DangerousAction

DangerousAction* DangerousAction::confirm(Description description, std::function<void()> action,
                                          const Localization& localization, QWidget* parent) {
  // The dialog is returned without being shown; the caller opens it. It deletes itself on closing,
  // so a pointer kept longer needs a QPointer.
  return new DangerousAction(false, std::move(description), std::move(action), localization,
                             parent);
}

DangerousAction* DangerousAction::puzzle(Description description, std::function<void()> action,
                                         const Localization& localization, QWidget* parent) {
  return new DangerousAction(true, std::move(description), std::move(action), localization, parent);
}

namespace {
// The text is taken by value so that the coroutine's own frame holds it.
QCoro::Task<QString> readyText(QString text) {
  co_return text;
}
}  // namespace

DangerousAction::Description DangerousAction::text(QString description) {
  return [description] { return readyText(description); };
}

DangerousAction::DangerousAction(bool withPuzzle, Description description,
                                 std::function<void()> action, const Localization& localization,
                                 QWidget* parent)
    : QDialog(parent), m_localization(localization), m_action(std::move(action)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setMaximumWidth(kDialogMaxWidth);
  auto* column = new QVBoxLayout(this);

  auto* header = new QHBoxLayout();
  auto* title = new QLabel(this);
  bindText(title, localization, QStringLiteral("control_center.dangerous.title"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(20);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  auto* close = new IconButton(QStringLiteral("close"), 20, this);
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  header->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);
  column->addLayout(header);

  auto* descriptionBox = new QWidget(this);
  m_descriptionStack = new QStackedLayout(descriptionBox);
  m_descriptionStack->addWidget(new ProgressIndicator(descriptionBox));
  m_description = plainLabel({}, descriptionBox);
  m_description->setWordWrap(true);
  m_descriptionStack->addWidget(m_description);
  column->addWidget(descriptionBox);

  if (withPuzzle) {
    m_puzzleLine = plainLabel({}, this);
    column->addWidget(m_puzzleLine);
    auto* buttons = new QHBoxLayout();
    for (int i = 0; i < 4; ++i) {
      // Push buttons in a dialog are auto-default unless told otherwise, and a focused one reacts
      // to the space bar. Both routes are shut here, and keyPressEvent() handles Enter.
      auto* button = new QPushButton(this);
      // Only a pointer's choice answers: no button is ever the default one.
      button->setAutoDefault(false);
      button->setDefault(false);
      button->setFocusPolicy(Qt::NoFocus);
      // The index is captured, not the number, so after a redraw the same button answers with its
      // new number.
      connect(button, &QPushButton::clicked, this,
              [this, i] { choose(m_puzzle.numbers.value(i)); });
      m_puzzleButtons.append(button);
      buttons->addWidget(button);
    }
    column->addLayout(buttons);
    drawPuzzle();
    // A language change only rewrites the texts: drawPuzzle() keeps numbers that are already
    // drawn.
    onLanguageChanged(this, localization, [this] { drawPuzzle(); });
  } else {
    m_confirm = new QPushButton(this);
    m_confirm->setAutoDefault(false);
    m_confirm->setDefault(false);
    m_confirm->setFocusPolicy(Qt::NoFocus);
    bindText(m_confirm, localization, QStringLiteral("control_center.dangerous.confirm"));
    connect(m_confirm, &QPushButton::clicked, this, [this] {
      // The action is copied to a local first, since accept() closes a dialog that deletes itself.
      // Nothing after accept() touches a member, and the action starts with this dialog already
      // closed, so it may open another.
      auto action = m_action;
      accept();
      if (action) action();
    });
    column->addWidget(m_confirm, 0, Qt::AlignRight);
  }
  // Must stay last: a description known at once can finish within this call, and it writes to the
  // label and stack created above.
  loadDescription(std::move(description));
}

QString DangerousAction::descriptionText() const {
  return m_descriptionStack->currentWidget() == m_description ? m_description->text() : QString();
}

// Takes the callable by value so that it and its captures live in the coroutine's frame while the
// description is awaited.
QCoro::Task<void> DangerousAction::loadDescription(Description description) {
  QPointer<DangerousAction> self(this);
  QString text;
  try {
    text = co_await description();
  } catch (const std::exception& e) {
    // A failure is shown in place of the description, so the progress indicator does not spin on.
    text = QString::fromUtf8(e.what());
  }
  // The dialog may have been closed and deleted during the wait; members may be touched only after
  // this check.
  if (!self) co_return;
  m_description->setText(text);
  m_descriptionStack->setCurrentWidget(m_description);
}

void DangerousAction::drawPuzzle() {
  // Draws numbers on the first call only; choose() replaces them itself before calling here.
  if (m_puzzle.numbers.isEmpty()) m_puzzle = NumberPuzzle::random();
  m_puzzleLine->setText(
      m_localization.tr(QStringLiteral("control_center.dangerous.confirm_puzzle")) +
      QStringLiteral(" ") + QString::number(m_puzzle.answer));
  for (int i = 0; i < m_puzzleButtons.size(); ++i) {
    m_puzzleButtons[i]->setText(QString::number(m_puzzle.numbers.value(i)));
  }
}

// With the numbers 17, 42, 5, 80 and the answer 42, choose(42) closes the dialog and runs the
// action, while choose(5) leaves it open with a new puzzle.
void DangerousAction::choose(int number) {
  if (number == m_puzzle.answer) {
    auto action = m_action;
    accept();
    if (action) action();
    return;
  }
  // A wrong guess: all four numbers and the answer are drawn again.
  m_puzzle = NumberPuzzle::random();
  drawPuzzle();
}

void DangerousAction::keyPressEvent(QKeyEvent* event) {
  // Enter would press a default button; nothing here may be confirmed by a key.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Accepting the event stops it here, so it reaches neither QDialog nor the parent. Other keys
    // go on to QDialog, where Escape rejects.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
