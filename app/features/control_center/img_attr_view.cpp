/*
 * Builds the widgets of the image attributes tab from the holder's state and passes the user's
 * actions back to it. Control runs in a circle: an edit, a tag choice or a step calls the holder,
 * which emits a new state, and render() draws that state; the widgets don't apply a change
 * themselves. render() compares what is shown with what the state holds to decide which parts to
 * replace. A replaced part is hidden at once and deleted later, since it may still be handling the
 * event that led to its replacement.
 */
#include "features/control_center/img_attr_view.h"

#include "core/themes/theme.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_pieces.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/img_attr_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QComboBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Drop-downs size themselves to this many characters instead of measuring every image's name.
constexpr int kImageSelectorChars = 28;

// Works for any type with a `name` member; equal names keep their incoming order.
template <typename T>
void sortByName(QList<T>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.name < b.name; });
}

// A coroutine that takes the pointer by value, so its frame keeps the image alive until the
// preview has arrived.
QCoro::Task<QByteArray> previewOf(records::ImagePtr image) {
  co_return co_await image->preview(records::PreviewSizeLabel::m);
}

}  // namespace

// ImageFieldsControlView

ImageFieldsControlView::ImageFieldsControlView(CCntrImgAttrCubit& cubit,
                                               const records::FieldValues& values,
                                               const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  // The callbacks keep this plain pointer, so the holder must outlive the widgets made here.
  CCntrImgAttrCubit* holder = &cubit;
  for (const auto& [field, value] : values) {
    // Copied for the callback, which outlives `values`: those belong to a state the next emission
    // may drop.
    const int fieldId = field.id;
    auto* text = new CustomEditableText(value, [holder, fieldId](QString changed) {
      // The returned task is dropped and the call goes on by itself; its outcome comes back as a
      // new state of the holder.
      holder->updateFieldValue(fieldId, std::move(changed));
    });
    bodyColumn->addWidget(new OutlinedCard(text, field.name));
    // In the order of `values`, so texts()[i] belongs to the i-th field.
    m_texts.append(text);
  }
  column->addWidget(new OutlinedCard(
      body, localization.tr(QStringLiteral("control_center.section.images.fields"))));
}

// TagsControlView

TagsControlView::TagsControlView(CCntrImgAttrCubit& cubit, QList<records::TagFamily> families,
                                 const records::ImageTags& imageTags, QString imageName,
                                 const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_imageName(std::move(imageName)),
      m_localization(localization) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  const QColor familyColour = KestrovaTheme::of(this)->scheme.tertiaryContainer;
  // `families` is this constructor's own copy, so sorting it leaves the state's list alone.
  sortByName(families);
  for (const records::TagFamily& family : families) {
    FamilyRow row;
    row.family = family;
    // A family the image has no tag of finds no match and keeps an empty list; its chip is shown
    // all the same.
    for (const auto& [tagged, tags] : imageTags) {
      if (tagged.id == family.id) row.tags = tags;
    }
    sortByName(row.tags);
    for (const records::Tag& tag : family.tags) {
      const bool carried = std::any_of(row.tags.begin(), row.tags.end(),
                                       [&](const records::Tag& t) { return t.id == tag.id; });
      // Matched by id, so tags that share a name stay apart. With family tags 1, 2 and 3 and the
      // image carrying 2, `missing` becomes 1 and 3.
      if (!carried) row.missing.append(tag);
    }
    sortByName(row.missing);

    auto* line = new QWidget(body);
    auto* flow = new FlowLayout(line, 8);
    row.familyChip = new TextChip(family.name, m_localization, {}, familyColour, line);
    flow->addWidget(row.familyChip);
    for (const records::Tag& tag : row.tags) {
      TextChip::Actions actions;
      // Family and tag are captured by value, because the loop variables refer to lists that are
      // gone when the chip is clicked.
      actions.remove = [this, family, tag] { confirmRemove(family, tag); };
      auto* chip = new TextChip(tag.name, m_localization, std::move(actions), std::nullopt, line);
      flow->addWidget(chip);
      row.tagChips.append(chip);
    }
    if (!row.missing.isEmpty()) {
      // The position this row gets when it is appended below. The button keeps the index rather
      // than a pointer to the row, as m_rows may move its elements while it grows.
      const int index = int(m_rows.size());
      row.add = new AddButton(
          QStringLiteral("control_center.btn_tooltip.add_tag"),
          [this, index] {
            QMenu* menu = addMenu(index);
            if (!menu) return;
            // The menu is a child of this view; without this attribute, each click would leave one
            // more closed menu behind until the view goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const AddButton* button = m_rows[index].add;
            // Opens at the button's lower left corner. popup() returns at once, and the choice
            // arrives through the action's signal.
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
          },
          m_localization, line);
      flow->addWidget(row.add);
    }
    bodyColumn->addWidget(line);
    // Must stay the last step: the button's index counts on exactly one append per family, and
    // `row` is empty after the move.
    m_rows.append(std::move(row));
  }
  column->addWidget(new OutlinedCard(
      body, localization.tr(QStringLiteral("control_center.section.images.tags"))));
}

// Null for a row out of range or one with nothing missing. Otherwise the menu belongs to this
// view, and the caller shows it.
QMenu* TagsControlView::addMenu(int row) {
  if (row < 0 || row >= m_rows.size() || m_rows[row].missing.isEmpty()) return nullptr;
  auto* menu = new QMenu(this);
  // A guarded pointer: if the holder is destroyed while the menu is open, a choice does nothing.
  QPointer<CCntrImgAttrCubit> holder(&m_cubit);
  for (const records::Tag& tag : m_rows[row].missing) {
    // Tag names come from the server: an ampersand must not turn into a shortcut.
    QString label = tag.name;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = menu->addAction(label);
    connect(action, &QAction::triggered, this, [holder, id = tag.id] {
      if (holder) holder->addTag(id);
    });
  }
  return menu;
}

DangerousAction* TagsControlView::confirmRemove(const records::TagFamily& family,
                                                const records::Tag& tag) {
  const Localization& l = m_localization;
  // For tag "cat" of family "animals" the first part is followed by "cat (animals)", then the
  // second part, the image's name and the third part. The translations have no placeholders, so
  // the spaces around the names must come from them.
  const QString description =
      l.tr(QStringLiteral("control_center.section.images.delete_tag_warning_p1")) + tag.name +
      QStringLiteral(" (") + family.name + QStringLiteral(")") +
      l.tr(QStringLiteral("control_center.section.images.delete_tag_warning_p2")) + m_imageName +
      l.tr(QStringLiteral("control_center.section.images.delete_tag_warning_p3"));
  auto* dialog = DangerousAction::confirm(
      DangerousAction::text(description),
      [holder = QPointer<CCntrImgAttrCubit>(&m_cubit), id = tag.id] {
        if (holder) holder->removeTag(id);
      },
      m_localization, window());
  dialog->open();
  return dialog;
}

// ImagesAttrView

ImagesAttrView::ImagesAttrView(CCntrImgAttrCubit& cubit, const Localization& localization,
                               QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_faces(new CCntrLoadStack(localization, this)),
      m_scroll(new QScrollArea(m_faces->loaded())) {
  // m_scroll was created inside m_faces->loaded(), so m_faces must stay declared before m_scroll
  // in the class: members are initialized in the order of their declaration.
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);
  auto* loaded = new QVBoxLayout(m_faces->loaded());
  loaded->setContentsMargins(0, 0, 0, 0);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  loaded->addWidget(m_scroll);

  auto* content = new QWidget;
  // The selector row is later inserted at position 0, above the two columns. The stretch at the
  // end takes the spare height and keeps the content at the top.
  m_column = new QVBoxLayout(content);
  auto* columns = new QHBoxLayout();
  m_left = new QVBoxLayout();
  m_right = new QVBoxLayout();
  columns->addLayout(m_left, 3);
  columns->addLayout(m_right, 2);
  m_column->addLayout(columns);
  m_column->addStretch(1);
  m_scroll->setWidget(content);

  connect(&m_cubit, &StateHolder::stateChanged, this, &ImagesAttrView::render);
  // Draws the state the holder is already in, because the signal reports only later changes. The
  // layouts above must exist by now, as render() fills them.
  render();
}

QString ImagesAttrView::errorText() const {
  return m_faces->errorText();
}

// For the loaded state only: std::get throws on the others, and render() has sorted them out
// before the call.
void ImagesAttrView::renderSelectors() {
  const auto& loaded = std::get<CCntrImgAttrStateLoaded>(m_cubit.state());
  const CCntrImgSelectorState& s = loaded.selectorState;
  // A step from image to image changes only the index, so the row survives it and the box keeps
  // its focus and its list.
  if (!m_selectorsShown || s.datasets != m_shownDatasets || s.dataset != m_shownDataset ||
      s.images != m_shownImages) {
    // The old row may be the sender of what led here (a choice in it): it goes later.
    if (m_selectorRow) {
      m_selectorRow->hide();
      // Deletion waits for the event loop, so without hide() above, the old and the new row would
      // be seen together for a moment.
      m_selectorRow->deleteLater();
    }
    m_selectorRow = new QWidget(m_scroll->widget());
    auto* row = new QHBoxLayout(m_selectorRow);
    row->setContentsMargins(0, 0, 0, 0);
    CCntrImgAttrCubit* holder = &m_cubit;
    m_datasetSelector = new CCntrDatasetSelector(
        s.datasets, s.dataset,
        [holder](records::DatasetPtr d) { holder->selectDataset(std::move(d)); }, m_localization,
        true, m_selectorRow);
    row->addWidget(m_datasetSelector);
    auto* label = new QLabel(m_selectorRow);
    onLanguageChanged(label, m_localization, [label, this] {
      label->setText(m_localization.tr(QStringLiteral("control_center.img_selector")) +
                     QStringLiteral(":"));
    });
    row->addWidget(label);
    m_prev = new IconButton(QStringLiteral("chevron_left"), 24, m_selectorRow);
    connect(m_prev, &IconButton::clicked, this, [holder] { holder->prevImage(); });
    row->addWidget(m_prev);
    m_images = new QComboBox(m_selectorRow);
    m_images->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_images->setMinimumContentsLength(kImageSelectorChars);
    QStringList names;
    names.reserve(s.images.size());
    for (const records::ImagePtr& image : s.images) names << image->name();
    // One list model rather than an item per image: thousands of images fill it at once.
    m_images->setModel(new QStringListModel(names, m_images));
    // `activated` comes only from a choice by the user, not from setCurrentIndex(), so showing the
    // state's index can't start another selection.
    connect(m_images, &QComboBox::activated, this, [holder](int index) {
      if (index >= 0) holder->selectImage(index);
    });
    row->addWidget(m_images);
    m_next = new IconButton(QStringLiteral("chevron_right"), 24, m_selectorRow);
    connect(m_next, &IconButton::clicked, this, [holder] { holder->nextImage(); });
    row->addWidget(m_next);
    row->addStretch(1);
    // A dataset without images: nothing to walk through.
    const bool any = !s.images.isEmpty();
    m_prev->setEnabled(any);
    m_next->setEnabled(any);
    m_images->setEnabled(any);
    m_column->insertWidget(0, m_selectorRow);
    // Recorded together with the row they describe; the comparison above relies on them at the
    // next state.
    m_shownDatasets = s.datasets;
    m_shownDataset = s.dataset;
    m_shownImages = s.images;
    m_selectorsShown = true;
  }
  // Following the state is no choice of the user, so the box stays silent while its index is set.
  // −1 leaves it without a current entry.
  const QSignalBlocker block(m_images);
  m_images->setCurrentIndex(s.index);
}

// The initial and the error state only switch the face and return. The widgets of the last loaded
// state stay in place, and the accessors still return them.
void ImagesAttrView::render() {
  const CCntrImgAttrState& state = m_cubit.state();
  if (std::holds_alternative<CCntrImgAttrStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrImgAttrStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  const auto& loaded = std::get<CCntrImgAttrStateLoaded>(state);
  renderSelectors();
  const records::ImagePtr image = loaded.selectorState.currentImage();

  if (m_attributes) {
    m_attributes->hide();
    m_attributes->deleteLater();
  }
  // Cleared at once, so the accessors don't hand out widgets that are about to be deleted.
  m_attributes = nullptr;
  m_fields = nullptr;
  m_tags = nullptr;
  if (image) {
    m_attributes = new QWidget(m_scroll->widget());
    auto* column = new QVBoxLayout(m_attributes);
    column->setContentsMargins(0, 0, 0, 0);
    // So a step to another image is drawn twice: first with the indicator, then with the values
    // once they have arrived.
    if (!loaded.fieldValues || !loaded.imageTags) {
      // The image's values and tags are on the way.
      column->addWidget(new ProgressIndicator(m_attributes), 0, Qt::AlignCenter);
    } else {
      m_fields =
          new ImageFieldsControlView(m_cubit, *loaded.fieldValues, m_localization, m_attributes);
      column->addWidget(m_fields);
      m_tags =
          new TagsControlView(m_cubit, loaded.tagFamilies.value_or(QList<records::TagFamily>{}),
                              *loaded.imageTags, image->name(), m_localization, m_attributes);
      column->addWidget(m_tags);
    }
    m_left->addWidget(m_attributes);
  }

  // The state that clears the attributes and the one that brings them hold the same image, so the
  // preview made for the first is kept for the second. m_previewShown lets the very first pass
  // through, when m_shownImage is still null.
  if (!m_previewShown || image != m_shownImage) {
    if (m_preview) {
      m_preview->hide();
      m_preview->deleteLater();
    }
    m_preview = nullptr;
    if (image) {
      // The callback holds the image itself, so it can be called after the state has moved on.
      m_preview = new CCntrImagePreview([image] { return previewOf(image); }, image->name(),
                                        m_scroll->widget());
      m_right->addWidget(m_preview, 0, Qt::AlignTop);
    }
    m_shownImage = image;
    m_previewShown = true;
  }
  // Switched last, when the content is complete, so the loaded face doesn't appear half built.
  m_faces->showLoaded();
}
