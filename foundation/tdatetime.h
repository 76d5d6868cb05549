#pragma once

// Date-times are day counts from 1899-12-30 with the time of day as the fraction.
using TDateTime = double;

class QDateTime;
class QDate;

TDateTime DateTimeFromQt(const QDateTime& dt); // local date-time as written, no zone shift
QDateTime DateTimeToQt(TDateTime dt);          // local time
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime Now();                               // local clock
