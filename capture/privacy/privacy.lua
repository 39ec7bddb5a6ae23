-- Privacy rule. Tessaly calls main for every new copy and stores the copy as it answers:
--   -1  drop the copy, nothing is stored
--    1  store it as a private clip
--    0  (or anything else) store it normally
--
-- kind       "text", "file" or "image"
-- extension  texts: ""; files: the file name's extension ("unknow" when it has none);
--            images: "data"
-- content    texts: the copied text; files: the file's full path; images: "image data"
--
-- Each call must return within one second.
function main(kind, extension, content)
  -- Examples; remove the "--" in front of a line to use it.
  -- Keep copies that look like passwords as private clips:
  -- if kind == "text" and content:find("password", 1, true) then return 1 end
  -- Never store private keys that were copied as files:
  -- if kind == "file" and (extension == "pem" or extension == "key") then return -1 end
  return 0
end
