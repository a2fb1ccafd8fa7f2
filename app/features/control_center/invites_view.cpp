/*
 * Builds the invites tab and the new-invitation dialog as widgets that follow their cubits. Both
 * views connect the cubit's stateChanged to their render, then call render once for the state
 * already there; clicks and edits go to the cubit, whose next state comes back through render. The
 * tab sorts loaded records into a waiting and a reviewed column, and the dialog's success page
 * uses the same decision card as the reviewed column. Cubits and services are held by reference or
 * raw pointer, so they must outlive the views.
 */
#include "features/control_center/invites_view.h"

#include "core/themes/colors.h"
#include "core/themes/theme.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/invites_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kListMaxWidth = 800;
constexpr int kNumberFieldWidth = 60;

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
  return plainLabel(text, parent, true);
}

QLabel* primaryLabel(const QString& text, QWidget* parent) {
  QLabel* label = wrappedLabel(text, parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, KestrovaTheme::of(parent)->scheme.primary);
  label->setPalette(palette);
  return label;
}

// The day is the viewer's: 23:30 UTC on 1 March reads 02.03 at UTC+2.
QString day(const QDateTime& date) {
  return date.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

// A scrolling column of cards under a header.
QWidget* listColumn(const QString& headerKey, QWidget* list, const Localization& localization,
                    QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setMaximumWidth(kListMaxWidth);
  auto* layout = new QVBoxLayout(column);
  auto* header = new QLabel(column);
  bindText(header, localization, headerKey);
  layout->addWidget(header);
  auto* scroll = new QScrollArea(column);
  scroll->setWidgetResizable(true);
  // The scroll area takes ownership here, which is what gives the two parentless lists an owner.
  // Their layouts must already be set, or the list would not show.
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);
  return column;
}

// The list's layout must be a QVBoxLayout, as the tab's constructor installs. takeAt hands over
// the item but does not delete its widget, so both are disposed of here. deleteLater keeps a card
// alive until the event loop runs, in case the rebuild happens inside a signal from that card's
// own button.
void clearList(QWidget* list) {
  auto* layout = static_cast<QVBoxLayout*>(list->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
}

}  // namespace

QWidget* inviteRequestText(const records::InviteRequest& request, bool collapsible,
                           const Localization& localization, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  const QString id = QString::number(request.id);
  if (request.isSystem) {
    layout->addWidget(primaryLabel(id + QStringLiteral(". _system_"), box));
    return box;
  }
  const InviteRequestContent content = InviteRequestContent::parse(request.content);
  auto* details = new QWidget(box);
  auto* detailsLayout = new QVBoxLayout(details);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  QString title;
  if (content.parsed) {
    // Request 7 from Ann gives "7. Ann (02.03.2024)"; the unparsed branch below leaves the name
    // out: "7. (02.03.2024)".
    title = id + QStringLiteral(". ") + content.name + QStringLiteral(" (") + day(request.date) +
            QStringLiteral(")");
    // A missing answer is an empty string, so its line still shows, with nothing after the colon.
    const auto line = [&](const char* key, const QString& value) {
      detailsLayout->addWidget(wrappedLabel(
          localization.tr(QString::fromLatin1(key)) + QStringLiteral(": ") + value, details));
    };
    line("control_center.section.invites.affiliation", content.affiliation);
    line("control_center.section.invites.contacts", content.contacts);
    line("control_center.section.invites.reason", content.reason);
  } else {
    // Not what a request should hold: the text as it came.
    title = id + QStringLiteral(". (") + day(request.date) + QStringLiteral(")");
    detailsLayout->addWidget(wrappedLabel(content.raw, details));
  }
  auto* titleRow = new QHBoxLayout();
  if (collapsible) {
    auto* toggle = new QToolButton(box);
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    // Must match the toggle's starting state: toggled fires on a change, so nothing else would
    // hide the details at first. Without a toggle the details stay visible.
    details->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, details, [toggle, details](bool open) {
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      details->setVisible(open);
    });
    titleRow->addWidget(toggle);
  }
  titleRow->addWidget(primaryLabel(title, box), 1);
  layout->addLayout(titleRow);
  layout->addWidget(details);
  return box;
}

QWidget* inviteDecisionCard(const records::InviteRecord& record, InvitesViewServices services,
                            QWidget* parent) {
  const Localization& localization = *services.localization;
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("inviteDecisionCard"));
  // A plain frame does not fill its background by itself; without this the palette colour below
  // would not show.
  card->setAutoFillBackground(true);
  const auto theme = KestrovaTheme::of(parent);
  QPalette palette = card->palette();
  const bool approved = record.decision && record.decision->approved;
  // System is tested first, so an issued invitation keeps the surface colour even when approved. A
  // rejected or undecided request falls through to the error colour.
  palette.setColor(QPalette::Window, record.request.isSystem ? theme->scheme.surface
                                     : approved              ? material_swatches::green200
                                                             : theme->scheme.errorContainer);
  card->setPalette(palette);
  auto* layout = new QVBoxLayout(card);
  // The tab sends only decided records here, but the dialog passes whatever record came back for a
  // new invitation, so a missing decision has to be handled before the dereference below.
  if (!record.decision) {
    layout->addWidget(inviteRequestText(record.request, true, localization, card));
    return card;
  }
  const records::InviteDecision& decision = *record.decision;
  // The title names the manager here, so no reviewer line follows, and the date is the request's.
  // For a stranger's request the reviewer line carries the decision's date and time.
  if (record.request.isSystem) {
    layout->addWidget(primaryLabel(
        QString::number(record.request.id) + QStringLiteral(". Kestrova:") + decision.manager +
            QStringLiteral(" (") + day(record.request.date) + QStringLiteral(")"),
        card));
  } else {
    layout->addWidget(inviteRequestText(record.request, true, localization, card));
    layout->addWidget(
        wrappedLabel(localization.tr(QStringLiteral("control_center.section.invites.reviewer")) +
                         QStringLiteral(": ") + decision.manager + QStringLiteral(" (") +
                         decision.date.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
                         QStringLiteral(")"),
                     card));
  }
  if (!decision.comment.isEmpty()) {
    layout->addWidget(
        wrappedLabel(localization.tr(QStringLiteral("control_center.section.invites.comment")) +
                         QStringLiteral(": ") + decision.comment,
                     card));
  }
  if (approved) {
    auto* row = new QHBoxLayout();
    // With 5 uses in total and 2 left the line ends in "(3/5)": spent, not remaining.
    QLabel* invitation =
        wrappedLabel(localization.tr(QStringLiteral("control_center.section.invites.invitation")) +
                         QStringLiteral(": ") + decision.code + QStringLiteral(" (") +
                         QString::number(invitationUsesSpent(decision)) + QStringLiteral("/") +
                         QString::number(decision.usesTotal) + QStringLiteral(")"),
                     card);
    invitation->setObjectName(QStringLiteral("invitationLine"));
    // Room for two lines of text: a line spacing of 15 gives 34 pixels. What a long line loses
    // here can still be copied, as the button is given the code itself.
    invitation->setMaximumHeight(invitation->fontMetrics().lineSpacing() * 2 + 4);
    row->addWidget(invitation, 1);
    row->addWidget(
        new CopyToClipboardButton(decision.code, 16, services.clipboard, localization, card));
    layout->addLayout(row);
  }
  return card;
}

// InvitesControlView

InvitesControlView::InvitesControlView(CCntrInvitesCubit& cubit, InvitesViewServices services,
                                       QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_services(services),
      m_faces(new CCntrLoadStack(*m_services.localization, this)),
      m_loaded(m_faces->loaded()),
      m_waiting(new QWidget),
      m_reviewed(new QWidget) {
  // m_faces is built from m_services and m_loaded comes from m_faces, so the members' declaration
  // order matters. The two lists start without a parent and get one in listColumn.
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);

  const Localization& localization = *m_services.localization;
  auto* column = new QVBoxLayout(m_loaded);
  auto* row = new QHBoxLayout();
  row->addWidget(new AddButton(
      QStringLiteral("control_center.section.invites.new_btn"), [this] { openNewInviteDialog(); },
      localization, m_loaded));
  CCntrInvitesCubit* holder = &m_cubit;
  row->addWidget(new ReloadButton([holder] { holder->reload(); }, localization, m_loaded));
  row->addStretch(1);
  column->addLayout(row);
  // Both lists need their layouts before listColumn puts them in scroll areas and before render
  // fills them. Top alignment keeps a few cards from spreading over the height.
  for (QWidget* list : {m_waiting, m_reviewed}) {
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setAlignment(Qt::AlignTop);
  }
  auto* lists = new QHBoxLayout();
  lists->addWidget(listColumn(QStringLiteral("control_center.section.invites.waiting"), m_waiting,
                              localization, m_loaded),
                   1);
  lists->addWidget(listColumn(QStringLiteral("control_center.section.invites.reviewed"), m_reviewed,
                              localization, m_loaded),
                   1);
  column->addLayout(lists, 1);

  // The cubit starts loading in its own constructor, so its state may have changed before this
  // connection; the render call below covers that.
  connect(&m_cubit, &StateHolder::stateChanged, this, &InvitesControlView::render);
  render();
}

QString InvitesControlView::errorText() const {
  return m_faces->errorText();
}

void InvitesControlView::render() {
  const CCntrInvitesState& state = m_cubit.state();
  // Progress and error only switch the page. The old cards stay in the hidden lists until the next
  // loaded state rebuilds them.
  if (std::holds_alternative<CCntrInvitesStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrInvitesStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  const auto& loaded = std::get<CCntrInvitesStateLoaded>(state);
  // Cards are added again from scratch, so without clearing, a reload would show the records
  // twice.
  clearList(m_waiting);
  clearList(m_reviewed);
  const Localization& localization = *m_services.localization;
  CCntrInvitesCubit* holder = &m_cubit;
  for (const records::InviteRecord& record : loaded.records) {
    if (record.decision) {
      m_reviewed->layout()->addWidget(inviteDecisionCard(record, m_services, m_reviewed));
      continue;
    }
    auto* card = new QFrame(m_waiting);
    card->setObjectName(QStringLiteral("waitingCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(inviteRequestText(record.request, false, localization, card));
    auto* row = new QHBoxLayout();
    auto* comment = new QLineEdit(card);
    bindPlaceholderText(comment, localization,
                        QStringLiteral("control_center.section.invites.enter_comment"));
    row->addWidget(comment, 1);
    auto* approve = new IconButton(QStringLiteral("check"), 22, card);
    approve->setObjectName(QStringLiteral("approve"));
    bindToolTip(approve, localization,
                QStringLiteral("control_center.section.invites.approve_btn"));
    auto* reject = new IconButton(QStringLiteral("close"), 22, card);
    reject->setObjectName(QStringLiteral("reject"));
    bindToolTip(reject, localization, QStringLiteral("control_center.section.invites.reject_btn"));
    // The id is captured by value, since record refers into the cubit's state, which later emits
    // replace.
    const int id = record.request.id;
    // The comment is read at the click, not when the card is built, and goes with either decision.
    // Field and buttons share the card as parent.
    connect(approve, &IconButton::clicked, this,
            [holder, id, comment] { holder->approveInviteRequest(id, comment->text()); });
    connect(reject, &IconButton::clicked, this,
            [holder, id, comment] { holder->rejectInviteRequest(id, comment->text()); });
    row->addWidget(approve);
    row->addWidget(reject);
    layout->addLayout(row);
    m_waiting->layout()->addWidget(card);
  }
  m_faces->showLoaded();
}

QWidget* InvitesControlView::openNewInviteDialog() {
  if (!m_services.connector) return nullptr;
  // content parents the holder and the form, so both go when it does. Each opening gets a new
  // cubit and so starts with one use and no comment.
  auto* content = new QWidget();
  auto* holder = new CCntrInvitesNewCubit(*m_services.connector, m_cubit, content);
  auto* form = new NewInviteDialog(*holder, m_services, content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("control_center.section.invites_new.title");
  options.showCloseButton = false;
  auto* dialog =
      KestrovaDialog::singleContent(content, *m_services.localization, options, nullptr, this);
  // Closing has to destroy the dialog: its destroyed signal is what closes the holder, so that a
  // pending request emits nothing afterwards.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The holder ends with its dialog.
  connect(dialog, &QObject::destroyed, holder, [holder] { holder->close(); });
  dialog->open();
  return form;
}

// NewInviteDialog

NewInviteDialog::NewInviteDialog(CCntrInvitesNewCubit& cubit, InvitesViewServices services,
                                 QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_services(services),
      m_stack(new QStackedLayout(this)),
      m_progress(new QWidget(this)),
      m_message(wrappedLabel({}, this)),
      m_form(new QWidget(this)),
      m_number(new QLineEdit(m_form)),
      m_comment(new QPlainTextEdit(m_form)),
      m_create(new QPushButton(m_form)) {
  const Localization& localization = *m_services.localization;
  auto* progressLayout = new QVBoxLayout(m_progress);
  progressLayout->addWidget(new ProgressIndicator(m_progress), 0, Qt::AlignCenter);
  m_stack->addWidget(m_progress);
  m_stack->addWidget(m_message);
  m_stack->addWidget(m_form);

  auto* layout = new QVBoxLayout(m_form);
  auto* usesTitle = new QLabel(m_form);
  // The lambda captures the Localization object itself, not the local reference, so it stays valid
  // after the constructor for as long as that object lives.
  onLanguageChanged(usesTitle, localization, [usesTitle, &localization] {
    usesTitle->setText(
        localization.tr(QStringLiteral("control_center.section.invites_new.num_of_use")) + ":");
  });
  layout->addWidget(usesTitle);
  auto* numberRow = new QHBoxLayout();
  auto* minus = new IconButton(QStringLiteral("remove"), 20, m_form);
  minus->setObjectName(QStringLiteral("minus"));
  auto* plus = new IconButton(QStringLiteral("add"), 20, m_form);
  plus->setObjectName(QStringLiteral("plus"));
  m_number->setFixedWidth(kNumberFieldWidth);
  m_number->setAlignment(Qt::AlignCenter);
  numberRow->addWidget(minus);
  numberRow->addWidget(m_number);
  numberRow->addWidget(plus);
  numberRow->addStretch(1);
  layout->addLayout(numberRow);
  CCntrInvitesNewCubit* holder = &m_cubit;
  connect(minus, &IconButton::clicked, this, [holder] { holder->updateNumUse(-1); });
  connect(plus, &IconButton::clicked, this, [holder] { holder->updateNumUse(1); });
  // Fires on Enter or when the field loses focus, not per keystroke, so a half-typed number is not
  // clamped. "99" becomes 50; "abc" is ignored and overwritten with the old number.
  connect(m_number, &QLineEdit::editingFinished, this, [this, holder] {
    holder->submitNumUse(m_number->text());
    render();  // an unchanged number shows again over what was typed
  });
  auto* commentTitle = new QLabel(m_form);
  onLanguageChanged(commentTitle, localization, [commentTitle, &localization] {
    commentTitle->setText(
        localization.tr(QStringLiteral("control_center.section.invites_new.comment")) + ":");
  });
  layout->addWidget(commentTitle);
  m_comment->setFixedHeight(m_comment->fontMetrics().lineSpacing() * 2 + 12);
  layout->addWidget(m_comment);
  // The comment flows one way, from field to cubit. Render does not write it back: that would
  // reset the cursor and raise textChanged again.
  connect(m_comment, &QPlainTextEdit::textChanged, this,
          [this, holder] { holder->updateComment(m_comment->toPlainText()); });
  bindText(m_create, localization, QStringLiteral("control_center.section.invites_new.create"));
  connect(m_create, &QPushButton::clicked, this, [holder] { holder->backdoorInvite(); });
  layout->addWidget(m_create);

  connect(&m_cubit, &StateHolder::stateChanged, this, &NewInviteDialog::render);
  render();
}

QString NewInviteDialog::messageText() const {
  // Empty on the other pages, even if the label still holds an error's text.
  return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void NewInviteDialog::render() {
  const CCntrInvitesNewState& state = m_cubit.state();
  if (const auto* filling = std::get_if<CCntrInvitesNewStateFilling>(&state)) {
    // setText does not raise editingFinished, so this cannot call back into submitNumUse.
    m_number->setText(QString::number(filling->nUse));
    m_kind = QStringLiteral("form");
    m_stack->setCurrentWidget(m_form);
  } else if (const auto* failed = std::get_if<CCntrInvitesNewStateRequestFailed>(&state)) {
    m_message->setText(m_services.localization->tr(QStringLiteral("control_center.error")) +
                       QStringLiteral(": ") + failed->error);
    m_kind = QStringLiteral("error");
    m_stack->setCurrentWidget(m_message);
  } else if (const auto* success = std::get_if<CCntrInvitesNewStateRequestSuccess>(&state)) {
    // Render may run again in this state, so the card is built once and kept; a second would add
    // another page to the stack.
    if (!m_success) {
      m_success = inviteDecisionCard(success->record, m_services, this);
      m_stack->addWidget(m_success);
    }
    m_kind = QStringLiteral("success");
    m_stack->setCurrentWidget(m_success);
  } else {
    // Covers both Initial and Request. m_kind is set together with the page in each branch, and
    // the two must stay in step.
    m_kind = QStringLiteral("progress");
    m_stack->setCurrentWidget(m_progress);
  }
}
