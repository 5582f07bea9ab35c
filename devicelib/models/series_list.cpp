// The one list of series and model classes the connections can create: the registry is filled from this
// table, never by objects spread over the series. A new model class also needs its rows in the model table
// (connect/model_table.cpp), whose series the list's must match (checked by the series-list tests).
#include "qv6/series_list.h"

#include "connect/standard_probe.h"
#include "qv6/kqv8x/kqv8_model.h"
#include "qv6/qv60x/qv60x_models.h"
#include "qv6/qv60x/qv6xx_commands.h"
#include "qv6/qv62x/qv62x_models.h"
#include "qv6/qv63x/qv63x_models.h"
#include "qv6/qv64x/qv640_model.h"
#include "qv6/qv9120/qv9120_model.h"
#include "qv6/vekqv5xx/vekqv500_model.h"

namespace qv6 {
namespace {

using S = SeriesId;

constexpr SeriesModel kSeriesList[] = {
    {S::kFirst, "Qv600", &CreateBulkModel<Qv600>},
    {S::kFirst, "Qv605", &CreateBulkModel<Qv605>},
    {S::kQv62x, "Qv602", &CreateDriverModel<Qv602>},
    {S::kQv62x, "Qv620", &CreateDriverModel<Qv620>},
    {S::kQv62x, "Qv702", &CreateDriverModel<Qv702>},
    {S::kQv63x, "Qv603", &CreateDriverModel<Qv603>},
    {S::kQv63x, "Qv625", &CreateDriverModel<Qv625>},
    {S::kQv63x, "Qv630", &CreateDriverModel<Qv630>},
    {S::kQv63x, "Qv840", &CreateDriverModel<Qv840>},
    {S::kQv64x, "Qv640", &CreateDriverModel<Qv640>},
    {S::kQv9120, "Qv9120", &CreateDriverModel<Qv9120>},
    {S::kVekQv5xx, "VEKQv500", &CreateDriverModel<VEKQv500>},
    {S::kKQv8x, "KQv8", &CreateDriverModel<KQv8>},
};

}  // namespace

std::span<const SeriesModel> SeriesList() {
  return kSeriesList;
}

void InstallSeries() {
  for (const SeriesModel& model : kSeriesList) ModelRegistry::Register(model.modelClass, model.factory);
  SetFirstSeriesFirmwareUpdate(&UpdateFirstSeriesFirmware);
}

}  // namespace qv6
