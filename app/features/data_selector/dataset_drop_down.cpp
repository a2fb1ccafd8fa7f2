/*
 * Lets the user pick a dataset from a card that opens a popup menu, and from there see a dataset's
 * details, remove it from the favourites or open the storage dialog. Each of these closes the menu
 * before it acts. Choices go to the bloc and removals to the storage, or to the server and then
 * the bloc; the drop-down does not change its own list or shown name, which are fixed when it is
 * made. Details are fetched by a coroutine that shares the record with the info view, and that
 * view leaves its loading status once, for either rows or a failure message.
 */
#include "features/data_selector/dataset_drop_down.h"

#include "core/data_repo/data_repository.h"
#include "core/data_repo/records.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/window_surface.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/storage/storage_view.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A translation key, not a text: it is passed to bindText and as the dialog's titleKey.
const QString kStorageTitle = QStringLiteral("datasets_storage.title");
const QString kHint = QStringLiteral("Select dataset here!");

// The record travels with the request, so the view may close before the answer.
QCoro::Task<void> loadAttributes(std::shared_ptr<records::Dataset> dataset,
                                 QPointer<DatasetInfoView> view) {
  // The parameters are taken by value because they must live in the coroutine after the caller has
  // returned. The view is looked at only after the wait, when it may be gone. The caller drops the
  // task, so an exception that left this function would reach nobody; it becomes the failure
  // message instead.
  try {
    const records::SimpleDatasetAttributes attributes = co_await dataset->attributesSimple();
    if (view) view->showAttributes(attributes.fieldNames, attributes.familyNames);
  } catch (...) {
    if (view) view->showFailure();
  }
}

// Used when there is no storage to do the removal. The reload is asked for only after the answer,
// since an earlier one could still find the dataset among the favourites. The bloc may be gone by
// then, hence the guarded pointer.
QCoro::Task<void> removeFavourite(std::shared_ptr<records::Dataset> dataset,
                                  QPointer<DataSelectorBloc> bloc) {
  co_await dataset->removeFromFavourites();
  // The list follows the server's favourites, whatever it answered.
  if (bloc) bloc->add<DsEventLoadDatasets>();
}

// Looks only in the map the repository already keeps. Gives null when there is no map or the
// dataset is not in it; otherwise the caller shares the record and keeps it when the map changes.
std::shared_ptr<records::Dataset> favourite(DataRepository& dataRepo, int datasetId) {
  const std::shared_ptr<DatasetMap> favourites = dataRepo.keptFavDatasets();
  if (!favourites) return {};
  const records::DatasetPtr* found = favourites->find(datasetId);
  return found ? *found : nullptr;
}

// Without the session's storage holder (the screens tried alone) the dialog shows its title only.
class StoragePlaceholder : public QWidget {
 public:
  explicit StoragePlaceholder(const Localization& localization) {
    setMinimumSize(300, 160);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    title->setAlignment(Qt::AlignCenter);
    theming::bindTextStyle(title, TextRole::titleMedium);
    bindText(title, localization, kStorageTitle);
    layout->addWidget(title);
  }
};

// The open list of the drop-down: a window above everything, closed by a click outside. It is
// opaque with square corners, as the dialogs are.
class DatasetMenu : public QFrame {
 public:
  explicit DatasetMenu(QWidget* parent) : QFrame(parent, Qt::Popup) {
    // Each opening makes a new menu, so a closed one has to go. Qt deletes it later and not inside
    // close(), which lets the handler of a tapped entry finish after it has closed the menu.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
  }
  void add(DatasetMenuEntry* entry) { layout()->addWidget(entry); }

 protected:
  // The theme is read at every paint, so no colours are kept that could become outdated.
  void paintEvent(QPaintEvent*) override {
    const KestrovaTheme& theme = *KestrovaTheme::of(this);
    QPainter painter(this);
    WindowSurface::paint(painter, rect(), theme.scheme.surfaceContainer,
                         theme.scheme.outlineVariant);
  }
};

// Text of blanks only counts as empty too: "  " becomes " - ", while " a " is returned as it is,
// blanks included.
QString emptyAsDash(const QString& value) {
  return value.trimmed().isEmpty() ? QStringLiteral(" - ") : value;
}

}  // namespace

DatasetInfoButton::DatasetInfoButton(DataRepository& dataRepo, int datasetId,
                                     const Localization& localization, QWidget* parent)
    : CardInfoButton(QString(), parent),
      m_dataRepo(dataRepo),
      m_datasetId(datasetId),
      m_localization(localization) {
  onLanguageChanged(this, localization,
                    [this] { setToolTipText(m_localization.tr(QStringLiteral("dataset_info"))); });
  connect(this, &CardInfoButton::pressed, this, [this] {
    // Sent before the dialog is made, so that a listener can still act first.
    Q_EMIT opening();
    m_dialog = DatasetInfoView::openDialog(m_dataRepo, m_datasetId, m_localization, window());
  });
}

KestrovaDialog* DatasetInfoButton::dialog() const {
  return qobject_cast<KestrovaDialog*>(m_dialog.data());
}

DatasetInfoView::DatasetInfoView(DataRepository& dataRepo, int datasetId,
                                 const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_dataset(favourite(dataRepo, datasetId)),
      m_localization(localization),
      m_column(new QVBoxLayout(this)),
      m_progress(new ProgressIndicator(this)) {
  m_column->setContentsMargins(6, 6, 6, 6);
  m_column->setSpacing(4);
  m_column->addWidget(m_progress, 0, Qt::AlignHCenter);
  // A dataset that is not among the kept favourites fails at once, without a request.
  if (!m_dataset) {
    showFailure();
    return;
  }
  // Must stay last: the coroutine runs at once up to its first wait and may even finish before it
  // returns, and its answer needs the column and the progress indicator.
  loadAttributes(m_dataset, this);
}

// Makes the view, puts it into a dialog and opens that. It opens for an unknown dataset too and
// then shows the failure message.
KestrovaDialog* DatasetInfoView::openDialog(DataRepository& dataRepo, int datasetId,
                                            const Localization& localization, QWidget* parent) {
  auto* view = new DatasetInfoView(dataRepo, datasetId, localization);
  KestrovaDialog::Options options;
  // The name of a dataset is shown as it is, while the fallback is a key that gets translated; the
  // options have a field for each.
  if (view->m_dataset) {
    options.title = view->m_dataset->name();
  } else {
    options.titleKey = QStringLiteral("dataset_info");
  }
  options.iconName = QStringLiteral("photo_library");
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(view, localization, options, nullptr, parent);
  dialog->open();
  return dialog;
}

// The label is made by showFailure, so this is empty while loading and after a success.
QString DatasetInfoView::errorText() const {
  return m_error ? m_error->text() : QString();
}

void DatasetInfoView::showAttributes(const QStringList& fieldNames,
                                     const QStringList& familyNames) {
  // Only the first result counts, so rows cannot be added twice or below a failure message. The
  // dataset is set whenever this is called by the coroutine, as no request is started without one.
  if (m_status != Status::loading) return;
  m_status = Status::shown;
  m_progress->hide();
  // Description and image count are taken from the record; only the field and family names had to
  // be waited for.
  const QList<QPair<QString, QString>> rows{
      {QStringLiteral("ds_info.description"), m_dataset->description()},
      {QStringLiteral("ds_info.n_images"), QString::number(m_dataset->nImages())},
      {QStringLiteral("ds_info.fields"), fieldNames.join(QStringLiteral(", "))},
      {QStringLiteral("ds_info.tags"), familyNames.join(QStringLiteral(", "))},
  };
  for (const auto& [key, value] : rows) {
    auto* caption = new QLabel(this);
    theming::bindTextStyle(caption, TextRole::titleMedium);
    // Copied because the callback stays with the caption, while the rows and the key in them end
    // with this call.
    const QString captionKey = key;
    onLanguageChanged(caption, m_localization, [caption, captionKey, this] {
      caption->setText(m_localization.tr(captionKey) + QLatin1Char(':'));
    });
    auto* text = new QLabel(emptyAsDash(value), this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theming::bindTextStyle(text, TextRole::bodyMedium);
    m_column->addWidget(caption);
    m_column->addWidget(text);
    // Captions and values alternate, so the four rows add eight lines. The caption is read right
    // after its callback was registered, which relies on onLanguageChanged having run it once by
    // then.
    m_lines << caption->text() << text->text();
  }
}

// Like showAttributes it acts only while loading, so an error after the rows are shown leaves them
// in place.
void DatasetInfoView::showFailure() {
  if (m_status != Status::loading) return;
  m_status = Status::failed;
  m_progress->hide();
  m_error = new ElidedLabel(QString(), TextRole::bodyLarge, this);
  m_error->setMaxLines(3);
  m_error->setAlignment(Qt::AlignCenter);
  bindText(m_error, m_localization, QStringLiteral("errors.dataset_attributes"));
  m_column->addWidget(m_error);
}

// An entry for one dataset. The record is used only during construction; what stays is its
// identifier and the name in the label.
DatasetMenuEntry::DatasetMenuEntry(const DataSelectorServices& services,
                                   const records::Dataset& dataset, QWidget* parent)
    : KestrovaListCard(parent), m_datasetId(dataset.id()) {
  const Localization& localization = *services.localization;
  m_info = new DatasetInfoButton(*services.dataRepo, dataset.id(), localization);
  m_label = new ElidedLabel(dataset.name(), TextRole::bodyLarge);
  m_label->setMaxLines(1);
  m_remove = new IconButton(QStringLiteral("star"), 18);
  // Given as a function of the theme and not as a fixed colour, so the star can follow a change of
  // theme.
  m_remove->setColor([](const KestrovaTheme& theme) { return theme.scheme.primary; });
  onLanguageChanged(m_remove, localization, [this, &localization] {
    m_remove->setToolTipText(
        localization.tr(QStringLiteral("datasets_storage.remove_ds_from_fav_tooltip")));
  });
  setLeading(m_info);
  setTitleWidget(m_label);
  setTrailing(m_remove);
}

// The entry for the storage. It makes neither an info nor a remove button, so openMenu connects
// nothing but its tap.
DatasetMenuEntry::DatasetMenuEntry(const Localization& localization, QWidget* parent)
    : KestrovaListCard(parent) {
  auto* icon = new QLabel;
  icon->setFixedSize(40, 24);
  // The pixmap has its colour drawn in and must be made again for each theme. The device pixel
  // ratio keeps it sharp on scaled displays.
  theming::bind(icon, [icon](const KestrovaTheme& theme) {
    icon->setPixmap(Icons::pixmap(QStringLiteral("archive"), 22, theme.scheme.onSurfaceVariant,
                                  icon->devicePixelRatioF()));
  });
  icon->setAlignment(Qt::AlignCenter);
  m_label = new ElidedLabel(QString(), TextRole::bodyLarge);
  m_label->setMaxLines(1);
  bindText(m_label, localization, kStorageTitle);
  setLeading(icon);
  setTitleWidget(m_label);
}

QString DatasetMenuEntry::text() const {
  return m_label ? m_label->text() : QString();
}

DropDownDatasetButton::DropDownDatasetButton(const DataSelectorServices& services,
                                             QList<std::shared_ptr<records::Dataset>> datasets,
                                             std::optional<int> selectedId, QWidget* focusTarget,
                                             QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_datasets(std::move(datasets)),
      m_selectedId(selectedId),
      m_focusTarget(focusTarget),
      m_face(new KestrovaListCard(this)),
      m_shownName(new ElidedLabel(QString(), TextRole::bodyLarge)) {
  // A refused removal from the menu is said here; the storage's own dialog says it over itself.
  if (m_services.storage) {
    connect(m_services.storage, &DsStorageCubit::favouriteRefused, this, [this] {
      if (!window()->isActiveWindow()) return;
      showSnackBar(this, m_services.localization->tr(
                             QStringLiteral("datasets_storage.fav_change_refused_msg")));
    });
  }
  // By name, character codes ascending.
  std::stable_sort(m_datasets.begin(), m_datasets.end(),
                   [](const auto& a, const auto& b) { return a->name() < b->name(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_face);
  m_face->setBordered(true);
  m_shownName->setMaxLines(1);
  m_face->setTitleWidget(m_shownName);
  auto* arrow = new QLabel;
  arrow->setFixedSize(24, 24);
  // Lets clicks on the arrow through to the card, which then opens the menu as for a click beside
  // it.
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  theming::bind(arrow, [arrow](const KestrovaTheme& theme) {
    arrow->setPixmap(Icons::pixmap(QStringLiteral("arrow_drop_down"), 24,
                                   theme.scheme.onSurfaceVariant, arrow->devicePixelRatioF()));
  });
  m_face->setTrailing(arrow);

  std::shared_ptr<records::Dataset> shown;
  // An empty selection equals no identifier, so without a choice nothing matches and the hint is
  // shown. The same happens when the selected dataset is not in the list.
  for (const auto& dataset : m_datasets) {
    if (m_selectedId == dataset->id()) shown = dataset;
  }
  if (shown) {
    m_shownName->setText(shown->name());
    m_shownInfo =
        new DatasetInfoButton(*m_services.dataRepo, shown->id(), *m_services.localization);
    m_face->setLeading(m_shownInfo);
  } else {
    m_shownName->setText(kHint);
  }
  connect(m_face, &KestrovaListCard::tapped, this, &DropDownDatasetButton::openMenu);
}

DropDownDatasetButton::~DropDownDatasetButton() {
  closeMenu();
}

// In the order of the menu, which is by name and not by identifier.
QList<int> DropDownDatasetButton::datasetIds() const {
  QList<int> ids;
  for (const auto& dataset : m_datasets) ids << dataset->id();
  return ids;
}

QString DropDownDatasetButton::shownText() const {
  return m_shownName->text();
}

// The entries are direct children of the menu, in the order they were made. The storage entry is
// among them and comes last, so three datasets give four entries.
QList<DatasetMenuEntry*> DropDownDatasetButton::menuEntries() const {
  if (!m_menu) return {};
  return m_menu->findChildren<DatasetMenuEntry*>(Qt::FindDirectChildrenOnly);
}

// Builds the menu anew from the sorted list each time. The handlers keep only the identifier and
// belong to this button, so they do not depend on the entry that sent the signal.
void DropDownDatasetButton::openMenu() {
  closeMenu();
  auto* menu = new DatasetMenu(this);
  for (const auto& dataset : m_datasets) {
    auto* entry = new DatasetMenuEntry(m_services, *dataset, menu);
    const int id = dataset->id();
    connect(entry, &KestrovaListCard::tapped, this, [this, id] { choose(id); });
    connect(entry->removeButton(), &IconButton::clicked, this,
            [this, id] { removeFromFavourites(id); });
    // The dialog, not the menu, is what the user looks at next.
    connect(entry->infoButton(), &DatasetInfoButton::opening, menu, &QWidget::close);
    menu->add(entry);
  }
  auto* storage = new DatasetMenuEntry(*m_services.localization, menu);
  connect(storage, &KestrovaListCard::tapped, this, [this] { openStorage(); });
  menu->add(storage);
  m_menu = menu;
  // Set before adjustSize, which then respects it: a button 280 wide gets a menu of at least 280,
  // wider if an entry needs more.
  menu->setMinimumWidth(width());
  menu->adjustSize();
  // A popup is a window of its own and is placed in screen coordinates, here with its top left
  // corner at the button's bottom left.
  menu->move(mapToGlobal(QPoint(0, height())));
  menu->show();
}

void DropDownDatasetButton::closeMenu() {
  if (m_menu) m_menu->close();
}

void DropDownDatasetButton::returnFocus() {
  if (m_focusTarget) m_focusTarget->setFocus(Qt::OtherFocusReason);
}

// Does not touch the shown name. The new selection comes back through the bloc's state, for which
// DatasetSelector makes a new drop-down.
void DropDownDatasetButton::choose(int datasetId) {
  closeMenu();
  m_services.bloc->add<DsEventSelectDataset>(datasetId);
  returnFocus();
}

// Finds the record for the identifier, as both ways of removal need the record itself. An
// identifier that is not in the list only closes the menu. The entry stays in m_datasets; a
// changed list of favourites brings a new drop-down.
void DropDownDatasetButton::removeFromFavourites(int datasetId) {
  closeMenu();
  for (const auto& dataset : m_datasets) {
    if (dataset->id() != datasetId) continue;
    // Through the storage, so that its list follows too.
    if (m_services.storage) {
      m_services.storage->removeDatasetFromFavs(dataset);
    } else {
      removeFavourite(dataset, m_services.bloc);
    }
  }
  returnFocus();
}

// The focus is given back before the dialog opens, so this does not take it away from the dialog
// afterwards.
KestrovaDialog* DropDownDatasetButton::openStorage() {
  closeMenu();
  returnFocus();
  if (m_services.storage) {
    // The window is passed and not this button, because a change of the favourites made in the
    // dialog can replace the button while the dialog is still open.
    KestrovaDialog* dialog =
        StorageView::openDialog(*m_services.storage, m_services.dataRepo->credentials(),
                                *m_services.localization, window());
    dialog->open();
    return dialog;
  }
  KestrovaDialog::Options options;
  options.titleKey = kStorageTitle;
  options.iconName = QStringLiteral("archive");
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(new StoragePlaceholder(*m_services.localization),
                                    *m_services.localization, options, nullptr, window());
  dialog->open();
  return dialog;
}
