#pragma once

#include "core/widgets/icon_button.h"
#include "features/data_selector/data_selector_services.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class CardColumn;
class DropDownDatasetButton;
class ElidedLabel;
class ImageListContext;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class TagFilterButton;

namespace records {
class DatasetContent;
struct DatasetItem;
}  // namespace records

// The reload button: a refresh icon ("reload_current_dataset") that reloads the selected dataset.
class ReloadDatasetButton : public IconButton {
  Q_OBJECT

 public:
  ReloadDatasetButton(DataSelectorBloc& bloc, const Localization& localization,
                      QWidget* parent = nullptr);
};

// The dataset choice, by the selector's state: the drop-down once the favourites are loaded, a
// spinner while they load, nothing at first, "errors.dataset.selector" after a failure.
class DatasetSelector : public QWidget {
  Q_OBJECT

 public:
  DatasetSelector(const DataSelectorServices& services, QWidget* focusTarget,
                  QWidget* parent = nullptr);

  // The drop-down while it is shown.
  DropDownDatasetButton* dropDown() const { return m_dropDown; }
  // The message shown instead (empty when none).
  QString message() const;
  bool showsSpinner() const;

 private:
  void render();
  void setContent(QWidget* content);

  DataSelectorServices m_services;
  QPointer<QWidget> m_focusTarget;
  QVBoxLayout* m_layout;
  QWidget* m_content = nullptr;
  DropDownDatasetButton* m_dropDown = nullptr;
  // What the shown content was made from; the same again keeps it.
  QString m_shownKey;
};

// "Images" with the count of the images that pass the tag filter, " (n)" or " (k/n)" (nothing
// while they load), and the reload button at the right.
class ImagesHeader : public QWidget {
  Q_OBJECT

 public:
  ImagesHeader(const DataSelectorServices& services, QWidget* parent = nullptr);

  QString text() const;
  ReloadDatasetButton* reloadButton() const { return m_reload; }
  // None without a tag filter.
  TagFilterButton* tagFilterButton() const { return m_tagFilter; }

 private:
  void render();

  DataSelectorServices m_services;
  ElidedLabel* m_label;
  TagFilterButton* m_tagFilter = nullptr;
  ReloadDatasetButton* m_reload;
};

// The images of the selected dataset, by the selector's state: the list of its items (in groups
// when the image-grouping setting is on), a spinner while they load, "no_images" for an empty
// list, "errors.images.selector" after a failure. An item of one image is an image card, one of
// more a group card.
//
// The list is made again only for new content or another grouping; a new selection, another
// active scene or another number of scenes only repaints the cards that exist. Cards are made a
// few milliseconds' worth at a time on later turns of the event loop, so a dataset of hundreds of
// images shows its first cards at once and never holds up the UI thread for long.
class ImageSelector : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { nothing, spinner, list, noImages, error, unknown };

  ImageSelector(const DataSelectorServices& services, QWidget* parent = nullptr);
  ~ImageSelector() override;

  Shown shown() const { return m_shown; }
  // The message shown instead of the list (empty when none).
  QString message() const;
  // The cards made so far, in list order (image cards and group cards).
  QList<QWidget*> cards() const;
  // Whether every card of the current list is made.
  bool isComplete() const;
  QScrollArea* scrollArea() const { return m_scroll; }
  ImageListContext* listContext() const { return m_context; }
  // The session's benchmark, whose runs switch the cards' outlines off.
  void setBenchmark(MultiSceneBenchmarkCubit* benchmark);

 Q_SIGNALS:
  // The first cards of a new list are in place.
  void listShown();
  // Every card of the list is in place.
  void listComplete();
  // A thumbnail of the list showed its picture, or found there is none.
  void thumbnailSettled(bool picture);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void render();
  void showList(const std::shared_ptr<const records::DatasetContent>& content);
  void clearList();
  void showMessage(Shown shown, const QString& key);
  void showSpinner();
  void buildMore();
  QWidget* makeCard(const records::DatasetItem& item);
  void updateScenes();

  DataSelectorServices m_services;
  QVBoxLayout* m_layout;
  Shown m_shown = Shown::nothing;
  QWidget* m_content = nullptr;  // the list, a spinner or a message
  ElidedLabel* m_message = nullptr;
  QScrollArea* m_scroll = nullptr;
  CardColumn* m_column = nullptr;
  ImageListContext* m_context = nullptr;
  std::shared_ptr<const records::DatasetContent> m_shownContent;
  bool m_shownGrouped = false;
  QTimer* m_buildTimer;
  QList<records::DatasetItem> m_items;
  int m_built = 0;
};

// The data selector: the title "datasets", the dataset choice and — once a dataset is selected —
// the images header and the image list. Renders from the selector's state and follows it.
class DataSelectorView : public QWidget {
  Q_OBJECT

 public:
  DataSelectorView(DataSelectorBloc& bloc, MultiSceneCubit& msCubit, DataRepository& dataRepo,
                   GlobalSettings& settings, const Localization& localization,
                   TagFilterCubit* tagFilter = nullptr, DsStorageCubit* storage = nullptr,
                   QWidget* parent = nullptr);

  DatasetSelector* datasetSelector() const { return m_datasetSelector; }
  ImagesHeader* imagesHeader() const { return m_header; }
  ImageSelector* imageSelector() const { return m_imageSelector; }
  void setBenchmark(MultiSceneBenchmarkCubit* benchmark);

 private:
  void render();

  DataSelectorServices m_services;
  DatasetSelector* m_datasetSelector;
  ImagesHeader* m_header;
  ImageSelector* m_imageSelector;
};
