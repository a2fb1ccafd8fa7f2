/*
 * Builds the groups tab: a dataset selector, a card of group rows, a card of the ungrouped images
 * and a preview of the chosen image. The outer view listens to the cubit and passes a changed
 * state down to the parts it affects, remembering what it last drew. User actions go the other
 * way, as calls to the cubit, and the lists change when the resulting state comes back. A rename
 * is the exception: the name chip already shows the new text, so the row signals when the call has
 * ended and the content is checked again. Group rows are kept when nothing in them changed, and
 * new ones are built one per turn of the event loop.
 */
#include "features/control_center/groups_view.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "features/control_center/ccntr_pieces.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/groups_cubit.h"
#include "features/control_center/image_chip_list.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using records::ImageGroup;
using records::ImagePtr;

namespace {

constexpr int kNameChipWidth = 180;
// Group rows built in one turn of the event loop (a few milliseconds of work).
constexpr int kRowsPerTurn = 1;

// A server's name in a menu entry: '&' marks no shortcut.
QString menuText(QString text) {
  // "R&D" becomes "R&&D", which the menu draws as "R&D".
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The image is taken by value, so the coroutine's frame keeps it alive until the bytes arrive.
QCoro::Task<QByteArray> previewBytes(ImagePtr image) {
  records::PictureFuture pending = image->preview(records::PreviewSizeLabel::s);
  QByteArray bytes = co_await pending;
  co_return bytes;
}

// A rename runs to its end before the group rows are drawn again: the name chip shows what it
// was given, and only the holder's answer says what the server kept.
QCoro::Task<void> renameThenRedraw(QPointer<CCntrGroupsCubit> cubit, QPointer<GroupRowView> row,
                                   int groupId, QString name) {
  // Both pointers are guarded because nobody awaits this task: the tab may close while the server
  // is still answering.
  if (!cubit) co_return;
  QCoro::Task<void> rename = cubit->renameImageGroup(groupId, std::move(name));
  co_await rename;
  // The call ends after the groups have been read again, so the state is settled by now. That read
  // may have replaced the row, in which case its successor was built from the server's name and no
  // signal is needed.
  if (row) Q_EMIT row->renamed();
}

// A scroll area whose content keeps the area's width.
QScrollArea* verticalScroll(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  // Has to follow setWidget(), which switches the content's background filling on.
  content->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

// An outlined card whose title follows the language.
OutlinedCard* card(QWidget* content, const QString& titleKey, const Localization& localization,
                   QWidget* parent) {
  auto* card = new OutlinedCard(content, localization.tr(titleKey), parent);
  // The title is looked up among the card's direct children, so labels deeper inside the content
  // are not taken for it. A card without such a label keeps the text it was created with.
  if (auto* title = card->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    bindText(title, localization, titleKey);
  }
  return card;
}

}  // namespace

// GroupRowView

GroupRowView::GroupRowView(CCntrGroupsCubit& cubit, ImageGroup group, QList<ImagePtr> images,
                           QList<ImagePtr> ungrouped, bool enabled,
                           const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(&cubit),
      m_group(std::move(group)),
      m_ungrouped(std::move(ungrouped)),
      m_enabled(enabled),
      m_localization(localization),
      m_name(nullptr),
      m_images(new ImageChipList(false, this)),
      m_add(nullptr) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  const auto theme = KestrovaTheme::of(this);
  const int groupId = m_group.id;
  // The callbacks below are kept by child widgets and check this pointer before they use the row.
  QPointer<GroupRowView> self(this);
  TextChip::Actions actions;
  // Without actions the chip is given nothing to call for a rename or a removal.
  if (enabled) {
    actions.rename = [self, groupId](QString name) {
      if (self) renameThenRedraw(self->m_cubit, self, groupId, std::move(name));
    };
    // Asks first; the group is removed from the dialog's callback.
    actions.remove = [self] {
      if (self) self->openDeleteConfirmation();
    };
  }
  m_name = new TextChip(m_group.name, localization, std::move(actions),
                        theme->scheme.tertiaryContainer, this);
  m_name->setFixedWidth(kNameChipWidth);
  // The chip's width is fixed whatever the length of the name, so the tooltip carries the full
  // text.
  m_name->setToolTip(plainToolTip(m_group.name));
  row->addWidget(m_name, 0, Qt::AlignTop);

  m_images->chips()->setImages(std::move(images));
  // Room for the horizontal scroll bar is always included, so the row's height does not depend on
  // how many chips it holds.
  m_images->setFixedHeight(ImageChipDelegate::kChipHeight + 6 +
                           m_images->horizontalScrollBar()->sizeHint().height());
  connect(m_images, &ImageChipList::imageChosen, this, [this](ImagePtr image) {
    if (m_cubit) m_cubit->selectImage(std::move(image));
  });
  connect(m_images, &ImageChipList::noneChosen, this, [this] {
    if (m_cubit) m_cubit->selectImage(nullptr);
  });
  connect(m_images, &ImageChipList::menuRequested, this, [this](ImagePtr image, QPoint at) {
    QMenu* menu = imageMenu(image);
    if (!menu) return;
    // The menu is a child of the row and would pile up there with each request if closing did not
    // delete it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
  });
  row->addWidget(m_images, 1);

  m_add = new AddButton(
      QStringLiteral("control_center.btn_tooltip.add_image"),
      [self] {
        if (self) self->openAddMenu();
      },
      localization, this);
  // With every image already in a group there is nothing to pick from.
  m_add->setEnabled(enabled && !m_ungrouped.isEmpty());
  row->addWidget(m_add, 0, Qt::AlignTop);
}

// Tells whether the row can be kept for this content. The chip's text is compared as well as the
// stored group: after a refused rename from "Cars" to "Boats", the group still says "Cars" but the
// chip says "Boats", so the row is built anew. A name being edited also rules the row out.
bool GroupRowView::shows(const ImageGroup& group, const QList<ImagePtr>& images) const {
  return m_group == group && !m_name->isEditing() && m_name->text() == group.name &&
         m_images->chips()->images() == images;
}

// Kept rows need this too: moving an image in or out of one group changes what all the others can
// add.
void GroupRowView::setUngrouped(QList<ImagePtr> ungrouped) {
  m_ungrouped = std::move(ungrouped);
  m_add->setEnabled(m_enabled && !m_ungrouped.isEmpty());
}

// Returns null when the button is disabled, which covers both a disabled row and an empty list of
// ungrouped images.
QWidget* GroupRowView::openAddMenu() {
  if (!m_add->isEnabled()) return nullptr;
  const int groupId = m_group.id;
  QPointer<CCntrGroupsCubit> cubit = m_cubit;
  // The callback holds the cubit and the group's identifier rather than the row, and nothing is
  // sent if no image was picked. The image appears in the row when the groups have been read
  // again.
  auto* popup = new ImagePickerPopup(
      m_ungrouped,
      [cubit, groupId](ImagePtr image) {
        if (cubit && image) cubit->addImageToGroup(groupId, image->id());
      },
      m_localization, this);
  // Places the popup's top left corner at the button's bottom left one, in screen coordinates.
  popup->move(m_add->mapToGlobal(QPoint(0, m_add->height())));
  popup->show();
  popup->searchField()->setFocus();
  return popup;
}

QMenu* GroupRowView::imageMenu(const ImagePtr& image) {
  if (!image || !m_enabled) return nullptr;
  // As the row's child, the menu disappears with it when a redraw replaces the row.
  auto* menu = new QMenu(this);
  const auto theme = KestrovaTheme::of(this);
  QAction* remove =
      menu->addAction(Icons::icon(QStringLiteral("delete"), 18, theme->scheme.onSurfaceVariant),
                      m_localization.tr(QStringLiteral("control_center.btn.delete")));
  QPointer<CCntrGroupsCubit> cubit = m_cubit;
  // Taking an image out of a group loses nothing: no confirmation.
  connect(remove, &QAction::triggered, this, [cubit, groupId = m_group.id, imageId = image->id()] {
    if (cubit) cubit->removeImageFromGroup(groupId, imageId);
  });
  return menu;
}

// Names the number of images when there are any: with three, a second line is added with 3 between
// two translated parts. An empty group gets the first line alone.
QWidget* GroupRowView::openDeleteConfirmation() {
  QString description =
      m_localization.tr(QStringLiteral("control_center.section.groups.remove_warning_title"));
  // Counts the chips shown, so members that the image list lacks are left out.
  const qsizetype count = m_images->chips()->images().size();
  if (count > 0) {
    description +=
        QLatin1Char('\n') +
        m_localization.tr(QStringLiteral("control_center.section.groups.remove_warning_p1")) +
        QString::number(count) +
        m_localization.tr(QStringLiteral("control_center.section.groups.remove_warning_p2"));
  }
  // The callback needs the cubit and the identifier, not the row, and does nothing if the cubit is
  // gone.
  QPointer<CCntrGroupsCubit> cubit = m_cubit;
  auto* dialog = DangerousAction::puzzle(
      DangerousAction::text(description),
      [cubit, groupId = m_group.id] {
        if (cubit) cubit->removeGroup(groupId);
      },
      m_localization, this);
  dialog->open();
  return dialog;
}

// GroupsControlView

GroupsControlView::GroupsControlView(CCntrGroupsCubit& cubit, const Localization& localization,
                                     QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_content(new QWidget),
      m_rowsLayout(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QVBoxLayout(m_content);
  inner->setContentsMargins(0, 0, 0, 0);
  // The rows have a layout of their own, so they can be appended at its end and still stay above
  // the add button.
  m_rowsLayout->setContentsMargins(0, 0, 0, 0);
  m_rowsLayout->setSpacing(4);
  inner->addLayout(m_rowsLayout);
  CCntrGroupsCubit* target = &m_cubit;
  m_add = new AddButton(
      QStringLiteral("control_center.btn_tooltip.add_group"), [target] { target->newGroup(); },
      localization, m_content);
  // Stays disabled until setContent() brings a state with both loads answered.
  m_add->setEnabled(false);
  inner->addWidget(m_add, 0, Qt::AlignLeft);
  inner->addStretch(1);
  m_scroll = verticalScroll(m_content, this);
  // The card keeps its share of the column whatever the rows need: a row added would otherwise
  // lay out the whole tab again, the thousands of ungrouped chips included.
  m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  column->addWidget(m_scroll);
}

// Matches the rows on screen with the new groups by identifier, keeps those that still show the
// right content and queues the rest for building. The new order comes from the state, which is why
// all rows leave the layout first and are added again one after another.
void GroupsControlView::setContent(const CCntrGroupsStateLoaded& state,
                                   const QList<ImagePtr>& ungrouped) {
  QHash<int, GroupRowView*> old;
  for (GroupRowView* row : m_rows) {
    m_rowsLayout->removeWidget(row);
    old.insert(row->group().id, row);
  }
  // A new state can arrive before the last one is fully built. Kept rows that were still waiting
  // are not in m_rows and would be lost as hidden children if they were not collected here.
  for (const PendingRow& pending : m_pending) {
    if (pending.reuse) old.insert(pending.reuse->group().id, pending.reuse);
  }
  m_rows.clear();
  m_pending.clear();
  // Makes a timer left from the previous list stop at its first check.
  const int generation = ++m_generation;
  const bool ready = state.ready();
  // Without both answers nothing of the dataset is shown: the images of its groups are not known.
  if (ready) {
    // Stored because rows built in later turns need it after this call has returned.
    m_ungroupedShown = ungrouped;
    for (const ImageGroup& group : state.groups) {
      QList<ImagePtr> images = state.imagesOf(group);
      GroupRowView* reuse = old.value(group.id);
      if (reuse && reuse->shows(group, images)) {
        // Taking the row out of the map protects it from the loop below, which deletes what is
        // left.
        old.remove(group.id);
        reuse->setUngrouped(ungrouped);
      } else {
        reuse = nullptr;
      }
      m_pending.append({group, std::move(images), reuse});
    }
  }
  // What remains are rows of deleted groups, rows whose content changed and, when the state is not
  // ready, all of them. They are hidden at once because the deletion waits for the event loop.
  for (GroupRowView* row : old) {
    row->hide();
    row->deleteLater();
  }
  // The first turn runs right here, so the top of the list does not wait for the event loop.
  buildRows(generation);
  m_add->setEnabled(ready);
}

// Only newly created rows count towards the limit, kept ones are just put back. With kept, new,
// kept, new, kept in the queue, the first turn places two rows, the second two and the third the
// last one.
void GroupsControlView::buildRows(int generation) {
  if (generation != m_generation) return;
  int built = 0;
  while (!m_pending.isEmpty() && built < kRowsPerTurn) {
    PendingRow pending = m_pending.takeFirst();
    GroupRowView* row = pending.reuse;
    if (!row) {
      // Passing true for enabled is right here, since rows are queued just for a ready state.
      row = new GroupRowView(m_cubit, std::move(pending.group), std::move(pending.images),
                             m_ungroupedShown, true, m_localization, m_content);
      connect(row, &GroupRowView::renamed, this, &GroupsControlView::renamed);
      ++built;
    }
    // Applied when the row is placed, because setSelectedId() reaches just the rows already in
    // m_rows.
    row->imageList()->chips()->setSelectedId(m_selectedId);
    m_rowsLayout->addWidget(row);
    // A kept row may have been hidden below while it waited for its turn.
    row->show();
    m_rows.append(row);
  }
  if (m_pending.isEmpty()) return;
  // Kept rows wait out of sight until their place comes.
  for (const PendingRow& pending : m_pending) {
    if (pending.reuse) pending.reuse->hide();
  }
  // A zero timer lets waiting input and painting run between two rows. With this view as its
  // context, it does not fire after the view is destroyed.
  QTimer::singleShot(0, this, [this, generation] { buildRows(generation); });
}

// Remembers the identifier for rows still to be built, then marks those in place. The parent view
// passes -1 when no image is chosen.
void GroupsControlView::setSelectedId(int imageId) {
  m_selectedId = imageId;
  for (GroupRowView* row : m_rows) row->imageList()->chips()->setSelectedId(imageId);
}

// UngroupedImagesView

UngroupedImagesView::UngroupedImagesView(CCntrGroupsCubit& cubit, const Localization& localization,
                                         QWidget* parent)
    : QWidget(parent),
      m_cubit(&cubit),
      m_localization(localization),
      m_list(new ImageChipList(true, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The vertical hint is ignored, so the list's height comes from the card's share of the column
  // and not from the number of chips.
  m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  column->addWidget(m_list);
  connect(m_list, &ImageChipList::imageChosen, this, [this](ImagePtr image) {
    if (m_cubit) m_cubit->selectImage(std::move(image));
  });
  connect(m_list, &ImageChipList::noneChosen, this, [this] {
    if (m_cubit) m_cubit->selectImage(nullptr);
  });
  connect(m_list, &ImageChipList::menuRequested, this, [this](ImagePtr image, QPoint at) {
    QMenu* menu = imageMenu(image);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
  });
}

// Until both loads have answered, the list is emptied and the menu is switched off, whatever was
// passed in.
void UngroupedImagesView::setContent(const CCntrGroupsStateLoaded& state,
                                     const QList<ImagePtr>& ungrouped) {
  m_enabled = state.ready();
  m_groups = m_enabled ? state.groups : QList<ImageGroup>();
  m_list->chips()->setImages(m_enabled ? ungrouped : QList<ImagePtr>());
}

// Offers one entry per group known at this moment. Null when there is no image, the content is not
// ready or no group exists to add to.
QMenu* UngroupedImagesView::imageMenu(const ImagePtr& image) {
  if (!image || !m_enabled || m_groups.isEmpty()) return nullptr;
  auto* menu = new QMenu(this);
  const auto theme = KestrovaTheme::of(this);
  const QIcon add = Icons::icon(QStringLiteral("add"), 18, theme->scheme.onSurfaceVariant);
  const QString entry = m_localization.tr(QStringLiteral("control_center.btn.add_to_group"));
  QPointer<CCntrGroupsCubit> cubit = m_cubit;
  // The groups are kept sorted by name.
  for (const ImageGroup& group : m_groups) {
    QAction* action = menu->addAction(add, menuText(entry + QLatin1Char(' ') + group.name));
    // The identifiers are copied into the connection, so a later change of m_groups does not
    // affect an open menu. The image leaves this list when the groups read afterwards name it.
    connect(action, &QAction::triggered, this, [cubit, groupId = group.id, imageId = image->id()] {
      if (cubit) cubit->addImageToGroup(groupId, imageId);
    });
  }
  return menu;
}

// DatasetGroupsView

DatasetGroupsView::DatasetGroupsView(CCntrGroupsCubit& cubit, const Localization& localization,
                                     QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_faces(new CCntrLoadStack(localization, this)),
      m_selectorSlot(new QVBoxLayout),
      m_groups(new GroupsControlView(cubit, localization)),
      m_ungrouped(new UngroupedImagesView(cubit, localization)),
      m_previewSlot(new QVBoxLayout) {
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);

  QWidget* loaded = m_faces->loaded();
  auto* column = new QVBoxLayout(loaded);
  // This layout and the one for the preview are fixed slots: the widget inside is replaced later
  // while everything around it stays in place.
  m_selectorSlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(m_selectorSlot);
  // The stretch factors give the left column three fifths of the width and the preview two; on the
  // left, the groups get two thirds of the height and the ungrouped images one.
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(
      card(m_groups, QStringLiteral("control_center.section.groups.groups"), localization, loaded),
      2);
  left->addWidget(
      card(m_ungrouped, QStringLiteral("control_center.section.groups.ungrouped_images"),
           localization, loaded),
      1);
  columns->addLayout(left, 3);
  m_previewSlot->setContentsMargins(0, 0, 0, 0);
  auto* right = new QVBoxLayout;
  right->addLayout(m_previewSlot);
  right->addStretch(1);
  columns->addLayout(right, 2);
  column->addLayout(columns, 1);

  connect(&m_cubit, &StateHolder::stateChanged, this, &DatasetGroupsView::render);
  // A refused rename changes nothing in the holder's state; the rows are drawn again so that the
  // name chip shows the name the server kept.
  connect(m_groups, &GroupsControlView::renamed, this, [this] {
    if (const auto* loaded = std::get_if<CCntrGroupsStateLoaded>(&m_cubit.state())) {
      // Clearing the flag gets past the comparison that would skip the redraw for an unchanged
      // state. Rows that still match are kept, so normally just the one with the differing name is
      // rebuilt.
      m_contentShown = false;
      renderContent(*loaded);
    }
  });
  render();
}

QString DatasetGroupsView::errorText() const {
  return m_faces->errorText();
}

void DatasetGroupsView::mousePressEvent(QMouseEvent* event) {
  // A tap beside every chip clears the selection.
  if (event->button() == Qt::LeftButton) {
    const auto* loaded = std::get_if<CCntrGroupsStateLoaded>(&m_cubit.state());
    // Called just when something is selected, so clicks on empty space do not publish states or
    // touch the status for nothing.
    if (loaded && loaded->selectedImage) m_cubit.selectImage(nullptr);
  }
  QWidget::mousePressEvent(event);
}

// The progress and error faces leave the loaded content and the records of it alone, so a later
// loaded state redraws just what differs.
void DatasetGroupsView::render() {
  const CCntrGroupsState& state = m_cubit.state();
  if (std::holds_alternative<CCntrGroupsStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrGroupsStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  const auto& loaded = std::get<CCntrGroupsStateLoaded>(state);
  // The flag covers the first state of a server without datasets, whose empty list and null
  // dataset equal the initial members.
  if (!m_selectorShown || loaded.datasets != m_shownDatasets || loaded.dataset != m_shownDataset) {
    if (m_selector) {
      // Hidden at once and deleted later, because this call can come from a choice made in this
      // selector.
      m_selector->hide();
      m_selector->deleteLater();
    }
    QPointer<CCntrGroupsCubit> cubit(&m_cubit);
    m_selector = new CCntrDatasetSelector(
        loaded.datasets, loaded.dataset,
        [cubit](records::DatasetPtr d) {
          if (cubit) cubit->selectDataset(std::move(d));
        },
        m_localization, true, m_faces->loaded());
    m_selectorSlot->addWidget(m_selector);
    m_shownDatasets = loaded.datasets;
    m_shownDataset = loaded.dataset;
    m_selectorShown = true;
  }
  renderContent(loaded);
  // Comes last, so the page appears with its content already updated.
  m_faces->showLoaded();
}

// Content and selection are compared separately: choosing an image moves the marks and replaces
// the preview without going through the rows again.
void DatasetGroupsView::renderContent(const CCntrGroupsStateLoaded& loaded) {
  const bool ready = loaded.ready();
  // The image maps are compared by pointer, which avoids walking thousands of images on each
  // state. The ready flag is compared too, because an empty answer can complete the loads without
  // changing the groups.
  if (!m_contentShown || m_shownImages != loaded.images || m_shownGroups != loaded.groups ||
      m_shownReady != ready) {
    // Computed once here and shared by both cards, since it goes through all images and sorts
    // them.
    const QList<ImagePtr> ungrouped = ready ? loaded.ungroupedImages() : QList<ImagePtr>();
    m_groups->setContent(loaded, ungrouped);
    m_ungrouped->setContent(loaded, ungrouped);
    m_shownImages = loaded.images;
    m_shownGroups = loaded.groups;
    m_shownReady = ready;
    m_contentShown = true;
  }
  // The optional tells "nothing drawn yet" from "drawn with no image", so the first pass creates
  // the preview even when no image is chosen.
  if (!m_shownSelection || *m_shownSelection != loaded.selectedImage) {
    const int selectedId = loaded.selectedImage ? loaded.selectedImage->id() : -1;
    m_groups->setSelectedId(selectedId);
    m_ungrouped->imageList()->chips()->setSelectedId(selectedId);
    if (m_preview) {
      m_preview->hide();
      m_preview->deleteLater();
    }
    const ImagePtr image = loaded.selectedImage;
    CCntrImagePreview::Source source;
    // The source holds its own reference to the image, so the preview can load after the selection
    // has moved on. Without an image it stays empty and there is nothing to load.
    if (image) source = [image] { return previewBytes(image); };
    m_preview = new CCntrImagePreview(std::move(source), image ? image->name() : QString(),
                                      m_faces->loaded());
    m_previewSlot->addWidget(m_preview);
    m_shownSelection = loaded.selectedImage;
  }
}
