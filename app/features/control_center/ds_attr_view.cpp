/*
 * Builds the widgets for viewing and editing a dataset's attributes, with the cubit as the only
 * source of what they show. DatasetsAttrView renders the cubit's state on every stateChanged
 * signal and, for a loaded state, creates the child cards from scratch. The cards keep no edited
 * data of their own: renames, additions and changed descriptions go straight to the cubit, and the
 * result comes back as a new state. Deletions first open a DangerousAction dialog whose text is
 * asked from the cubit asynchronously. Because a rebuild can remove a card while its dialog is
 * open, the dialog callbacks hold a guarded pointer to the cubit and copied identifiers, not the
 * card.
 */
#include "features/control_center/ds_attr_view.h"

#include "core/themes/theme.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_pieces.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/ds_attr_cubit.h"
#include "translations/localization.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using WarningQuery =
    std::function<QCoro::Task<std::optional<CCntrDeleteWarning>>(CCntrDsAttrCubit&)>;

// The warning's text: its first text, the count and its second text; empty when the holder is
// gone or has nothing to say.
QCoro::Task<QString> warningText(QPointer<CCntrDsAttrCubit> cubit, const Localization* localization,
                                 WarningQuery query) {
  // The pointer, the localization address and the query are parameters by value, so they live in
  // the coroutine's frame across the await. The query has to: its captures may still be read while
  // the answer is pending.
  if (!cubit) co_return QString();
  const std::optional<CCntrDeleteWarning> warning = co_await query(*cubit);
  if (!warning) co_return QString();
  // Nothing is put between the three parts, so any spacing must come from the catalogue texts. A
  // count of 12 gives the first text, "12", then the second text.
  co_return localization->tr(warning->keyBefore) + QString::number(warning->count) +
      localization->tr(warning->keyAfter);
}

// Ties a query to the cubit and wraps it as the callable the dialog takes for its text. Each call
// starts a new warningText with its own copy of the query, so calling it again asks again. Only
// the cubit is guarded; the localization is kept as a plain address and must outlive the dialog.
DangerousAction::Description describedBy(CCntrDsAttrCubit& cubit, const Localization& localization,
                                         WarningQuery query) {
  return [cubit = QPointer<CCntrDsAttrCubit>(&cubit), localization = &localization,
          query = std::move(query)] { return warningText(cubit, localization, query); };
}

// Orders by QString's operator<, which compares character codes and not by locale: "Zoom" comes
// before "area". Items with equal names keep the order they came in.
template <typename T>
void sortByName(QList<T>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.name < b.name; });
}

// The title is given as a catalogue key and translated once, while the card is being built.
QWidget* titledCard(QWidget* content, const QString& titleKey, const Localization& localization) {
  return new OutlinedCard(content, localization.tr(titleKey));
}

}  // namespace

// FieldsControlView

FieldsControlView::FieldsControlView(CCntrDsAttrCubit& cubit, QList<records::Field> fields,
                                     bool enabled, const Localization& localization,
                                     QWidget* parent)
    : QWidget(parent), m_cubit(cubit), m_localization(localization) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips, 8);
  // The list was taken by value, so sorting leaves the caller's order alone. chips() follows this
  // sorted order.
  sortByName(fields);
  // The chips' callbacks keep this plain pointer without a check, so the cubit must outlive the
  // view.
  CCntrDsAttrCubit* holder = &m_cubit;
  for (const records::Field& field : fields) {
    // The callbacks run long after the loop, so they need a copy of the identifier and not the
    // loop's reference.
    const int id = field.id;
    TextChip::Actions actions;
    actions.rename = [holder, id](QString name) { holder->renameField(id, std::move(name)); };
    // Removal only asks for confirmation; the cubit is told to delete from the dialog's own
    // callback.
    actions.remove = [this, id] { confirmDelete(id); };
    auto* chip = new TextChip(field.name, m_localization, std::move(actions), std::nullopt, chips);
    flow->addWidget(chip);
    m_chips.append(chip);
  }
  // The button's tooltip is a catalogue text like every other.
  m_add = new AddButton(
      QStringLiteral("control_center.btn_tooltip.add_field"), [holder] { holder->newField(); },
      m_localization, chips);
  m_add->setEnabled(enabled);
  flow->addWidget(m_add);
  column->addWidget(titledCard(chips, QStringLiteral("control_center.section.attributes.fields"),
                               m_localization));
}

// The dialog is handed window() and its callbacks do not capture this view, because a new loaded
// state replaces the view while the question may still be open. The warning and the deletion use
// the same fieldId, so the count shown belongs to the field that goes.
DangerousAction* FieldsControlView::confirmDelete(int fieldId) {
  CCntrDsAttrCubit* holder = &m_cubit;
  auto* dialog = DangerousAction::puzzle(
      describedBy(m_cubit, m_localization,
                  [fieldId](CCntrDsAttrCubit& c) { return c.warningDeleteField(fieldId); }),
      [holder = QPointer<CCntrDsAttrCubit>(holder), fieldId] {
        // Time passes between opening the dialog and the answer, so the cubit is checked again
        // here; if it is gone, the answer has no effect.
        if (holder) holder->deleteField(fieldId);
      },
      m_localization, window());
  dialog->open();
  return dialog;
}

// TagFamilyView

TagFamilyView::TagFamilyView(CCntrDsAttrCubit& cubit, records::TagFamily family,
                             const Localization& localization, QWidget* parent)
    : QWidget(parent), m_cubit(cubit), m_family(std::move(family)), m_localization(localization) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  CCntrDsAttrCubit* holder = &m_cubit;
  const int familyId = m_family.id;

  TextChip::Actions familyActions;
  familyActions.rename = [holder, familyId](QString name) {
    holder->renameTagFamily(familyId, std::move(name));
  };
  familyActions.remove = [this] { confirmDeleteFamily(); };
  // The container colour sets the family's chip apart from its tags, whose chips get std::nullopt
  // in that place.
  m_familyChip = new TextChip(m_family.name, m_localization, std::move(familyActions),
                              KestrovaTheme::of(this)->scheme.tertiaryContainer, body);
  // With Maximum the size hint is the upper limit, so the chip stays as wide as its content
  // instead of filling the card.
  m_familyChip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  bodyColumn->addWidget(m_familyChip, 0, Qt::AlignLeft);

  auto* tags = new QWidget(body);
  auto* flow = new FlowLayout(tags, 8);
  // A copy is sorted, so family() still returns the record with its tags in the order received.
  QList<records::Tag> sorted = m_family.tags;
  sortByName(sorted);
  for (const records::Tag& tag : sorted) {
    const int id = tag.id;
    TextChip::Actions actions;
    actions.rename = [holder, id](QString name) { holder->renameTag(id, std::move(name)); };
    actions.remove = [this, id] { confirmDeleteTag(id); };
    auto* chip = new TextChip(tag.name, m_localization, std::move(actions), std::nullopt, tags);
    flow->addWidget(chip);
    m_tagChips.append(chip);
  }
  // Unlike the other add buttons this one takes no enabled flag: it exists only inside a family,
  // which is all newTag needs.
  m_add = new AddButton(
      QStringLiteral("control_center.btn_tooltip.add_tag"),
      [holder, familyId] { holder->newTag(familyId); }, m_localization, tags);
  flow->addWidget(m_add);
  bodyColumn->addWidget(tags);
  // The card has no title because the family's chip heads it.
  column->addWidget(new OutlinedCard(body));
}

DangerousAction* TagFamilyView::confirmDeleteFamily() {
  // The warning query needs the whole family, not just its identifier. It gets a copy, since
  // m_family goes away with this view when the content is rebuilt.
  const records::TagFamily family = m_family;
  auto* dialog = DangerousAction::puzzle(
      describedBy(m_cubit, m_localization,
                  [family](CCntrDsAttrCubit& c) { return c.warningDeleteTagFamily(family); }),
      [holder = QPointer<CCntrDsAttrCubit>(&m_cubit), id = family.id] {
        if (holder) holder->deleteTagFamily(id);
      },
      m_localization, window());
  dialog->open();
  return dialog;
}

// Works like confirmDeleteFamily, but the identifier alone serves both the warning and the
// deletion.
DangerousAction* TagFamilyView::confirmDeleteTag(int tagId) {
  auto* dialog = DangerousAction::puzzle(
      describedBy(m_cubit, m_localization,
                  [tagId](CCntrDsAttrCubit& c) { return c.warningDeleteTag(tagId); }),
      [holder = QPointer<CCntrDsAttrCubit>(&m_cubit), tagId] {
        if (holder) holder->deleteTag(tagId);
      },
      m_localization, window());
  dialog->open();
  return dialog;
}

// TagFamiliesControlView

TagFamiliesControlView::TagFamiliesControlView(CCntrDsAttrCubit& cubit,
                                               QList<records::TagFamily> families, bool enabled,
                                               const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  // Only the families are ordered here; each TagFamilyView orders its own tags.
  sortByName(families);
  for (const records::TagFamily& family : families) {
    auto* view = new TagFamilyView(cubit, family, localization, body);
    bodyColumn->addWidget(view);
    m_families.append(view);
  }
  CCntrDsAttrCubit* holder = &cubit;
  m_add = new AddButton(
      QStringLiteral("control_center.btn_tooltip.add_tag_family"),
      [holder] { holder->newTagFamily(); }, localization, body);
  m_add->setEnabled(enabled);
  bodyColumn->addWidget(m_add, 0, Qt::AlignLeft);
  column->addWidget(titledCard(
      body, QStringLiteral("control_center.section.attributes.tag_families"), localization));
}

// Descriptions

DsDescriptionShort::DsDescriptionShort(CCntrDsAttrCubit& cubit, QString text,
                                       const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  CCntrDsAttrCubit* holder = &cubit;
  // The text goes to the cubit when the widget reports a change. The plain pointer again requires
  // the cubit to outlive the card.
  m_text = new CustomEditableText(std::move(text), [holder](QString changed) {
    holder->updateShortDescription(std::move(changed));
  });
  column->addWidget(titledCard(
      m_text, QStringLiteral("control_center.section.attributes.description_short"), localization));
}

DsDescriptionDetailed::DsDescriptionDetailed(CCntrDsAttrCubit& cubit, QString text,
                                             const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  // Same construction as the short description; only the cubit method and the title key differ.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  CCntrDsAttrCubit* holder = &cubit;
  m_text = new CustomEditableText(std::move(text), [holder](QString changed) {
    holder->updateDetailedDescription(std::move(changed));
  });
  column->addWidget(titledCard(
      m_text, QStringLiteral("control_center.section.attributes.description"), localization));
}

// DatasetsAttrView

DatasetsAttrView::DatasetsAttrView(CCntrDsAttrCubit& cubit, const Localization& localization,
                                   QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_faces(new CCntrLoadStack(localization, this)),
      m_scroll(new QScrollArea(m_faces->loaded())) {
  // m_scroll is created on m_faces->loaded() in the initialiser list, so m_faces must stay
  // declared before m_scroll in the class.
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);
  auto* loaded = new QVBoxLayout(m_faces->loaded());
  loaded->setContentsMargins(0, 0, 0, 0);
  // Lets the content follow the size of the viewport; otherwise it would keep its own size and the
  // columns would not use the width.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  loaded->addWidget(m_scroll);
  connect(&m_cubit, &StateHolder::stateChanged, this, &DatasetsAttrView::render);
  // The signal reports only later changes, so the state the cubit already has must be drawn once
  // by hand.
  render();
}

QString DatasetsAttrView::errorText() const {
  return m_faces->errorText();
}

// Initial and error states only switch the visible face and return early. The previous content
// then stays in the scroll area, and the getters keep pointing at it until the next loaded state.
void DatasetsAttrView::render() {
  const CCntrDsAttrState& state = m_cubit.state();
  if (std::holds_alternative<CCntrDsAttrStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrDsAttrStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  // std::get throws if the state holds another alternative, so a new kind of state needs its own
  // branch above this line.
  const auto& loaded = std::get<CCntrDsAttrStateLoaded>(state);
  // The old content may be the sender of what led here (the selector's choice): it goes later.
  if (QWidget* old = m_scroll->takeWidget()) old->deleteLater();
  // The old widgets await deletion, and the branches below may not create every card again.
  // Without the reset a getter could return a pointer to a deleted widget.
  m_selector = nullptr;
  m_fields = nullptr;
  m_families = nullptr;
  m_short = nullptr;
  m_detailed = nullptr;

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  CCntrDsAttrCubit* holder = &m_cubit;
  // The selector is created in every loaded state, also while attributes are pending, so another
  // dataset can be chosen without waiting.
  m_selector = new CCntrDatasetSelector(
      loaded.datasets, loaded.dataset,
      [holder](records::DatasetPtr d) { holder->selectDataset(std::move(d)); }, m_localization,
      true, content);
  column->addWidget(m_selector);

  // Unset fields mean "not here yet", while an empty list means a dataset without fields, which
  // gets its cards.
  if (loaded.dataset && !loaded.fields) {
    // The selected dataset's attributes are on the way.
    column->addWidget(new ProgressIndicator(content), 0, Qt::AlignCenter);
  } else {
    // Without a dataset the cards stay empty and nothing can be added.
    const bool enabled = loaded.dataset != nullptr;
    auto* columns = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    m_fields = new FieldsControlView(m_cubit, loaded.fields.value_or(QList<records::Field>{}),
                                     enabled, m_localization, content);
    left->addWidget(m_fields);
    m_families = new TagFamiliesControlView(
        m_cubit, loaded.tagFamilies.value_or(QList<records::TagFamily>{}), enabled, m_localization,
        content);
    left->addWidget(m_families);
    left->addStretch(1);
    auto* right = new QVBoxLayout();
    // The test is whether a description is set, not whether it has text: an empty one still gets a
    // card and can be filled in.
    if (loaded.descriptionShort) {
      m_short = new DsDescriptionShort(m_cubit, *loaded.descriptionShort, m_localization, content);
      right->addWidget(m_short);
    }
    if (loaded.descriptionDetailed) {
      m_detailed =
          new DsDescriptionDetailed(m_cubit, *loaded.descriptionDetailed, m_localization, content);
      right->addWidget(m_detailed);
    }
    right->addStretch(1);
    // Stretch factors 3 and 2: of 1000 pixels the left column gets about 600 and the right about
    // 400, as far as minimum sizes allow.
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    column->addLayout(columns);
  }
  column->addStretch(1);
  // The scroll area takes ownership of the content. setWidget deletes at once a widget that is
  // still set, which is why the old one is taken out earlier.
  m_scroll->setWidget(content);
  m_faces->showLoaded();
}
