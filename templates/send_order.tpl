{
  "about": "Kitchen ticket of the kitchen display (template send_order) for any paper without a template of its own width (the 58 mm layout, which fits every receipt printer): sample installation data, to be changed to suit the kitchen. Sizes: 2 double, 3 double height, 4 double width; style 1 bold; align 1 centre. The paper is cut when the task's cut_paper is 1.",
  "width": 58,
  "general": [
    {"value": "head", "format": "%s\n", "size": 2, "align": 1, "style": 1},
    {"format": "================================\n"},
    {"value": "tbl_name", "format": "桌号: %s\n", "size": 2, "style": 1},
    {"value": "chk_num", "format": "单号: %d\n", "size": 2, "style": 1},
    {"value": "gst_num", "format": "人数: %d\n", "size": 3},
    {"value": "time", "format": "时间: %s\n", "size": 3},
    {"value": "emp_name", "format": "服务员: %s\n", "size": 3},
    {"value": "chk_name", "format": "单名: %s\n", "size": 3},
    {"value": "customer_name", "format": "顾客: %s\n", "size": 3},
    {"value": "customer_phone", "format": "电话: %s\n"},
    {"value": "customer_address", "format": "地址: %s\n", "size": 3},
    {"value": "serial", "format": "流水号: %d\n"},
    {"value": "remark", "format": "备注: %s\n", "size": 2, "style": 1},
    {"format": "--------------------------------\n"},
    {"arryname": "items", "value": [
      {"value": "num", "format": "%g", "size": 2, "style": 1},
      {"value": "unit", "format": "%s ", "size": 2, "style": 1},
      {"value": "name", "format": "%s", "size": 2, "style": 1},
      {"format": "\n", "size": 2, "style": 1},
      {"value": "name2", "format": "  %s\n"},
      {"value": "desc", "format": "  * %s\n", "size": 3, "style": 1},
      {"format": "--------------------------------\n"}
    ]}
  ]
}
