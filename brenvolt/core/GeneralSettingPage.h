// What the database manager calls back on a settings page that lists the
// print devices and the print classes. The general settings page and the
// legacy settings dialog implement it; the data layer knows no windows.
#pragma once

class CRecordset;

class IGeneralSettingPage {
 public:
  virtual ~IGeneralSettingPage() = default;
  // Reads print_device_id and print_device_name of every row of the open
  // record set, to its end.
  virtual void FillPrinterCombo(CRecordset& devices) = 0;
  // Reads print_class_id and print_class_name of every row (ascending id),
  // to its end.
  virtual void CreatePrintClassChecks(CRecordset& classes) = 0;
};
