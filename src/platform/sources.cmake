target_sources(pel_platform PRIVATE
)
