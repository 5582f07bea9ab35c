// The series list against the model table: every class the table can name has exactly one factory in the
// list, under the series whose rows name it, and installing the list makes each one findable. The
// simulator's catalogue against both and against the identification codes: one fact (which model a
// scanner is, by its texts and codes) is written in four tables, and these tests keep them in step.
#include "qv6/series_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "connect/identification.h"
#include "connect/model_table.h"
#include "sim/catalog.h"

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

// The device library's series of a simulated model, by the series' name (both sides name them alike).
std::optional<SeriesId> SeriesOf(sim::Series series) {
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const auto id = static_cast<SeriesId>(i);
    if (std::string(SeriesName(id)) == sim::SeriesName(series)) return id;
  }
  return std::nullopt;
}

template <typename Row, typename Code>
bool Holds(std::span<const Row> rows, Code code, Code Row::*field) {
  return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.*field == code; });
}

bool Matches(int rule, uint8_t code) {
  return rule == kAnyCode || rule == code;
}

// Each simulated model is recognised by the host: its model text reaches a model-table row of its series
// whose firmware package is the one the simulator expects, the row's class is in the series list, the
// codes it answers with (running and boot loader) are the ones the series' identification rules know, and
// the canned identity of its boot-loader codes names it.
TEST(SeriesList, SimulatorCatalogueAgreesWithTheModelTableAndTheIdentificationCodes) {
  std::set<const ModelRow*> reached;
  std::set<SeriesId> simulated;
  for (const sim::ModelInfo& info : sim::AllModels()) {
    SCOPED_TRACE(info.name);
    const auto series = SeriesOf(info.series);
    ASSERT_TRUE(series.has_value()) << sim::SeriesName(info.series) << " is no series of the library";
    simulated.insert(*series);
    const ModelRow* row = MatchModel(*series, info.modelText);
    ASSERT_NE(row, nullptr) << info.modelText << " matches no row of its series";
    reached.insert(row);
    EXPECT_STREQ(row->defaultFile == nullptr ? "" : row->defaultFile,
                 info.firmwarePackage == nullptr ? "" : info.firmwarePackage);
    const bool listed = std::any_of(SeriesList().begin(), SeriesList().end(), [&](const SeriesModel& m) {
      return std::string(m.modelClass) == row->modelClass && m.series == *series;
    });
    EXPECT_TRUE(listed) << row->modelClass << " is not in the series list under its series";

    const IdentificationRules* rules = RulesFor(*series);
    if (rules == nullptr) {  // the first series reads its identity without codes
      EXPECT_EQ(info.running.product, 0);
      EXPECT_FALSE(info.boot.has_value());
      continue;
    }
    EXPECT_TRUE(std::find(rules->blockProducts.begin(), rules->blockProducts.end(), info.running.product) !=
                rules->blockProducts.end())
        << "running product code " << int{info.running.product} << " does not read the identity block";
    if (!info.boot) continue;
    EXPECT_TRUE(Holds(rules->bootProducts, info.boot->product, &BootProduct::product))
        << "boot-loader product code " << int{info.boot->product} << " is not a boot-loader code";
    const auto canned = std::find_if(rules->canned.begin(), rules->canned.end(), [&](const CannedRow& c) {
      return Matches(c.product, info.boot->product) && Matches(c.board, info.boot->board) &&
             Matches(c.device, info.boot->device);
    });
    ASSERT_NE(canned, rules->canned.end()) << "no canned identity for the boot-loader codes";
    EXPECT_STREQ(canned->model, info.modelText);
  }
  // And the other way: no row, series or code that no simulated model exercises.
  for (const ModelRow& row : ModelTable()) {
    EXPECT_EQ(reached.count(&row), 1u) << row.modelClass << " (" << (row.text ? row.text : "any text")
                                       << ") is reached by no simulated model";
  }
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const auto series = static_cast<SeriesId>(i);
    EXPECT_EQ(simulated.count(series), 1u) << SeriesName(series) << " has no simulated model";
    const IdentificationRules* rules = RulesFor(series);
    if (rules == nullptr) continue;
    auto simulatedWith = [&](auto&& pick) {
      return std::any_of(sim::AllModels().begin(), sim::AllModels().end(), [&](const sim::ModelInfo& m) {
        const auto s = SeriesOf(m.series);
        return s && RulesFor(*s) == rules && pick(m);
      });
    };
    for (uint8_t product : rules->blockProducts) {
      EXPECT_TRUE(simulatedWith([&](const sim::ModelInfo& m) { return m.running.product == product; }))
          << SeriesName(series) << ": block product code " << int{product} << " answered by no model";
    }
    for (const BootProduct& boot : rules->bootProducts) {
      EXPECT_TRUE(simulatedWith([&](const sim::ModelInfo& m) {
        return m.boot && m.boot->product == boot.product;
      })) << SeriesName(series)
          << ": boot-loader code " << int{boot.product} << " answered by no model";
    }
    for (const CannedRow& canned : rules->canned) {
      EXPECT_TRUE(simulatedWith([&](const sim::ModelInfo& m) {
        return std::string(m.modelText) == canned.model;
      })) << SeriesName(series)
          << ": canned identity " << canned.model << " names no model";
    }
  }
}

}  // namespace
}  // namespace qv6
