// The series list against the model table: every class the table can name has exactly one factory in the
// list, under the series whose rows name it, and installing the list makes each one findable.
#include "qv6/series_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "connect/model_table.h"

namespace qv6 {
namespace {

TEST(SeriesList, NamesEveryModelClassOfTheTableOnceUnderItsSeries) {
  std::set<std::string> listed;
  for (const SeriesModel& model : SeriesList()) {
    EXPECT_TRUE(listed.insert(model.modelClass).second) << model.modelClass << " listed twice";
    EXPECT_NE(model.factory, nullptr) << model.modelClass;
    bool inTable = false;
    for (const ModelRow& row : ModelTable()) {
      if (std::string(row.modelClass) != model.modelClass) continue;
      inTable = true;
      EXPECT_EQ(row.series, model.series) << model.modelClass;
    }
    EXPECT_TRUE(inTable) << model.modelClass << " is named by no row of the model table";
  }
  for (const ModelRow& row : ModelTable()) {
    EXPECT_EQ(listed.count(row.modelClass), 1u) << row.modelClass << " has no factory in the list";
  }
}

TEST(SeriesList, InstallingRegistersEachFactory) {
  for (const SeriesModel& model : SeriesList()) ModelRegistry::Unregister(model.modelClass);
  for (const SeriesModel& model : SeriesList()) EXPECT_EQ(ModelRegistry::Find(model.modelClass), nullptr);
  InstallSeries();
  for (const SeriesModel& model : SeriesList()) {
    EXPECT_EQ(ModelRegistry::Find(model.modelClass), model.factory) << model.modelClass;
  }
}

}  // namespace
}  // namespace qv6
