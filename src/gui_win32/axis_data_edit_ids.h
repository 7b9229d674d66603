#ifndef TALVANE_GUI_WIN32_AXIS_DATA_EDIT_IDS_H
#define TALVANE_GUI_WIN32_AXIS_DATA_EDIT_IDS_H
/* Control ids of the axis data editor, dialog 130: included by its resource template and by
   its dialog procedure, so plain #defines (the resource compiler reads no C++). Column 1 is
   motor address 1, column 2 motor address 2. */

#define IDD_AXIS_DATA_EDIT 130

#define IDC_AXD_PROJECT_1 1057
#define IDC_AXD_PROJECT_2 1058
#define IDC_AXD_VERSION_1 1080
#define IDC_AXD_VERSION_2 1081
#define IDC_AXD_BELT_1 1069
#define IDC_AXD_BELT_2 1070
#define IDC_AXD_GEAR_1 1073
#define IDC_AXD_GEAR_2 1074
#define IDC_AXD_INSTALL_DATE_1 1061
#define IDC_AXD_INSTALL_DATE_2 1062
#define IDC_AXD_LAST_MODIFIED_1 1059
#define IDC_AXD_LAST_MODIFIED_2 1060
#define IDC_AXD_SERIAL_1 1063
#define IDC_AXD_SERIAL_2 1064
#define IDC_AXD_MOTOR_ADDRESS_1 1071
#define IDC_AXD_MOTOR_ADDRESS_2 1072
#define IDC_AXD_AZIMUTH_1 1076
#define IDC_AXD_AZIMUTH_2 1077
#define IDC_AXD_ZENITH_1 1078
#define IDC_AXD_ZENITH_2 1079
#define IDC_AXD_COMMENT_1 1067
#define IDC_AXD_COMMENT_2 1068
#define IDC_AXD_CHECKSUM_1 1065
#define IDC_AXD_CHECKSUM_2 1066

/* Labels and group boxes: never addressed. */
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif
