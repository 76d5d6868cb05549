# Compiled file by file, not in unity batches: several pages keep their own copies of the
# named-widget makers of sd_widgets.h and sd_pagewidgets.h, which clash in one batch.
set_target_properties(selvantro_settings_dialogs PROPERTIES UNITY_BUILD OFF)
