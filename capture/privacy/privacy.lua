-- 隐私规则。每有一次新的复制，Tessaly 都会调用 main，并按它的返回值保存这次复制：
--   -1  丢弃这次复制，什么都不保存
--    1  保存为私密剪贴
--    0  （或其他任何值）照常保存
--
-- kind       "text"、"file" 或 "image"
-- extension  文字：""；文件：文件名的扩展名（没有扩展名时为 "unknow"）；
--            图片："data"
-- content    文字：复制的文字；文件：文件的完整路径；图片："image data"
--
-- 每次调用必须在一秒内返回。
function main(kind, extension, content)
  -- 示例：去掉行首的 "--" 即可启用该行。
  -- 看起来像密码的复制保存为私密剪贴：
  -- if kind == "text" and content:find("password", 1, true) then return 1 end
  -- 以文件形式复制的私钥一律不保存：
  -- if kind == "file" and (extension == "pem" or extension == "key") then return -1 end
  return 0
end
