#pragma once

#include "core/widgets/card_info_button.h"
#include "core/widgets/kestrova_list_card.h"
#include "features/data_selector/data_selector_services.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class ElidedLabel;
class IconButton;
class KestrovaDialog;
class ProgressIndicator;
class QVBoxLayout;

namespace records {
class Dataset;
}

// The information button of a dataset ("dataset_info"): opens DatasetInfoView in a dialog.
class DatasetInfoButton : public CardInfoButton {
  Q_OBJECT

 public:
  DatasetInfoButton(DataRepository& dataRepo, int datasetId, const Localization& localization,
                    QWidget* parent = nullptr);

  int datasetId() const { return m_datasetId; }
  // The dialog opened last, while it is open.
  KestrovaDialog* dialog() const;

 Q_SIGNALS:
  // Before the dialog opens (a drop-down closes its menu).
  void opening();

 private:
  DataRepository& m_dataRepo;
  int m_datasetId;
  const Localization& m_localization;
  QPointer<QWidget> m_dialog;
};

// What is known of a favourite dataset: its detailed description, number of images, fields and
// tag families, each as a caption above its value (" - " when empty). A spinner while the
// attributes load; "errors.dataset_attributes" when they cannot be had.
class DatasetInfoView : public QWidget {
  Q_OBJECT

 public:
  enum class Status { loading, shown, failed };

  DatasetInfoView(DataRepository& dataRepo, int datasetId, const Localization& localization,
                  QWidget* parent = nullptr);

  // The standard dialog titled with the dataset's name, opened.
  static KestrovaDialog* openDialog(DataRepository& dataRepo, int datasetId,
                                    const Localization& localization, QWidget* parent);

  Status status() const { return m_status; }
  // Caption, value, caption, value… as shown (empty while loading).
  QStringList lines() const { return m_lines; }
  QString errorText() const;

  // Called when the attributes arrived or failed.
  void showAttributes(const QStringList& fieldNames, const QStringList& familyNames);
  void showFailure();

 private:
  std::shared_ptr<records::Dataset> m_dataset;
  const Localization& m_localization;
  QVBoxLayout* m_column;
  ProgressIndicator* m_progress;
  Status m_status = Status::loading;
  QStringList m_lines;
  ElidedLabel* m_error = nullptr;
};

// One entry of the datasets menu.
class DatasetMenuEntry : public KestrovaListCard {
  Q_OBJECT

 public:
  // A dataset: information button, name, remove-from-favourites button.
  DatasetMenuEntry(const DataSelectorServices& services, const records::Dataset& dataset,
                   QWidget* parent = nullptr);
  // The storage entry: an archive box and "datasets_storage.title".
  DatasetMenuEntry(const Localization& localization, QWidget* parent = nullptr);

  // None for the storage entry.
  std::optional<int> datasetId() const { return m_datasetId; }
  QString text() const;
  DatasetInfoButton* infoButton() const { return m_info; }
  IconButton* removeButton() const { return m_remove; }

 private:
  std::optional<int> m_datasetId;
  ElidedLabel* m_label = nullptr;
  DatasetInfoButton* m_info = nullptr;
  IconButton* m_remove = nullptr;
};

// The favourite datasets to pick from: the favourites sorted by name, each with its information
// button, its name and a button that removes it from the favourites, then the entry that opens the
// dataset storage. Closed it shows the selected dataset (without the remove button), or the hint
// "Select dataset here!". Choosing a dataset adds DsEventSelectDataset; after any choice the
// keyboard focus goes back to `focusTarget`.
class DropDownDatasetButton : public QWidget {
  Q_OBJECT

 public:
  DropDownDatasetButton(const DataSelectorServices& services,
                        QList<std::shared_ptr<records::Dataset>> datasets,
                        std::optional<int> selectedId, QWidget* focusTarget,
                        QWidget* parent = nullptr);
  ~DropDownDatasetButton() override;

  // The datasets in menu order (by name).
  QList<int> datasetIds() const;
  std::optional<int> selectedId() const { return m_selectedId; }
  // What the closed drop-down shows: the selected dataset's name, or the hint.
  QString shownText() const;
  DatasetInfoButton* shownInfoButton() const { return m_shownInfo; }

  void openMenu();
  // The open menu (none when closed) and its entries, the storage entry last.
  QFrame* menu() const { return m_menu; }
  QList<DatasetMenuEntry*> menuEntries() const;

  // What the entries do.
  void choose(int datasetId);
  void removeFromFavourites(int datasetId);
  // The dataset storage in a dialog.
  KestrovaDialog* openStorage();

 private:
  void closeMenu();
  void returnFocus();

  DataSelectorServices m_services;
  QList<std::shared_ptr<records::Dataset>> m_datasets;
  std::optional<int> m_selectedId;
  QPointer<QWidget> m_focusTarget;
  KestrovaListCard* m_face;
  ElidedLabel* m_shownName;
  DatasetInfoButton* m_shownInfo = nullptr;
  QPointer<QFrame> m_menu;
};
