// The series list: every scanner series of the device library with its model classes and their factories,
// in one table (the README maps each series to its folder). The shared library installs it into the model
// registry when it is loaded; tests that drive the real models install it themselves.
#pragma once

#include <span>

#include "connect/model_registry.h"
#include "connect/series_id.h"

namespace qv6 {

struct SeriesModel {
  SeriesId series;
  const char* modelClass;  // the class name of the model table ("Qv630", ...)
  ModelFactory factory;
};

std::span<const SeriesModel> SeriesList();

// Registers every model class of the list and the first series' firmware update with the connections.
void InstallSeries();

}  // namespace qv6
