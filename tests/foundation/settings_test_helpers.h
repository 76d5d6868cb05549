#pragma once

// Helpers of the settings-class tests: a private data and program folder per
// test, and property tables compared against an object.

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMetaProperty>
#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <cmath>
#include <utility>
#include <vector>

// Points the data and program folders at a fresh temporary folder for one test.
class SettingsFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldData = GetDataFolder();
        FOldProgram = GetProgramFolder();
        Data = FDir.path() + "/";
        SetDataFolder(Data);
        SetProgramFolder(Data);
    }
    void TearDown() override
    {
        SetDataFolder(FOldData);
        SetProgramFolder(FOldProgram);
        // A test that failed half-way must not leave its globals to the next one.
        SetSettingsPPI(96);
        DoneSettingsObjects();
    }
    QByteArray ReadFile(const QString& name) const
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteFile(const QString& name, const QByteArray& data) const
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    QString Data;

private:
    QTemporaryDir FDir;
    QString FOldData, FOldProgram;
};

using TPropTable = std::vector<std::pair<const char*, QVariant>>;

// Each property of the table holds the expected value (enumerations compare by
// number, doubles and singles to 1e-9 relative).
inline void ExpectProperties(const QObject* object, const TPropTable& table)
{
    for (const auto& [name, expected] : table) {
        SCOPED_TRACE(std::string(object->metaObject()->className()) + "." + name);
        const int index = object->metaObject()->indexOfProperty(name);
        ASSERT_GE(index, 0) << "no such property";
        const QVariant actual = object->metaObject()->property(index).read(object);
        switch (expected.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            const double e = expected.toDouble(), a = actual.toDouble();
            EXPECT_NEAR(a, e, std::fabs(e) * 1e-9 + 1e-12);
            break;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            EXPECT_EQ(actual.toLongLong(), expected.toLongLong());
            break;
        case QMetaType::QStringList:
            EXPECT_EQ(actual.toStringList(), expected.toStringList());
            break;
        default:
            EXPECT_EQ(actual.toString(), expected.toString());
        }
    }
}
