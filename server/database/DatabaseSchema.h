#pragma once
// The format of the media database file: the statements that create it, the
// script that brings an older file up to date, the indexes the queries need,
// and the schema version kept in the settings row "db_version".
//
// Creation and every upgrade run inside one transaction, so a crash or a full
// disk leaves the file as it was before.
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace ZORVA {

class DatabaseSchema {
public:
    // The version a new file gets and an upgrade ends with.
    static const std::string& CurrentVersion();  // "0.1.21"

    // The creating statements, in order: 30 tables, 4 indexes, 2 settings rows.
    static const std::vector<std::string>& SchemaStatements();
    // The upgrade script, one statement or comment per line. A marker line
    // "-- upgrade from ${DB_VERSION:x.y.z} " names the version the statements
    // after it upgrade from; every later section runs too.
    static const std::vector<std::string>& UpgradeScript();
    // Indexes the queries need beyond those of the schema. Created at every
    // start when missing; they do not change the version.
    static const std::vector<std::string>& QueryIndexes();

    // Splits "0.1.20" into {0, 1, 20}; false for anything but dot-separated
    // decimal numbers.
    static bool ParseVersion(const std::string& text, std::vector<int>& parts);
    // Numeric, component by component ("0.1.9" < "0.1.20"); a missing
    // component counts as 0. Both texts must parse.
    static int CompareVersions(const std::vector<int>& a, const std::vector<int>& b);

    // The script line after which the statements for `storedVersion` start:
    // the marker naming that version, else the first marker of a higher
    // version, provided the stored version is not older than the first marker
    // (what came before is unknown). -1 when the version cannot be upgraded.
    static int FindUpgradeStart(const std::string& storedVersion);
    // Marker lines and comment lines of the script.
    static bool IsMarker(const std::string& line, std::string* version = nullptr);
    static bool IsComment(const std::string& line);

    // Each of these throws soci::soci_error on a database error and leaves the
    // file as it was.
    // Whether the file has no table at all (new, or a creation that never
    // committed).
    static bool IsEmpty(soci::session& session);
    static void Create(soci::session& session);
    // Runs the script from FindUpgradeStart(storedVersion) to its end. Steps
    // that a run cut short made already (a column, an index, the metadata
    // copy) are recognised and not repeated, so such a file upgrades too.
    static void Upgrade(soci::session& session, const std::string& storedVersion);
    static void CreateQueryIndexes(soci::session& session);
    // The stored version; false when there is no such row (or no settings table).
    static bool ReadVersion(soci::session& session, std::string& version);
};

}  // namespace ZORVA
