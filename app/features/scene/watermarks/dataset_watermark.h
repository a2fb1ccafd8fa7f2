#pragma once

#include <QString>

// The mark a dataset's access asks for: its name, repeated over every view of its images.
struct DatasetWatermark {
  QString name;

  bool operator==(const DatasetWatermark&) const = default;
};
