-- Trims the white space at both ends of every line. Linear in the text: each line is scanned once
-- from each end (a pattern such as "^%s*(.-)%s*$" backtracks over every run of inner spaces).
local function trim(line)
    local first = line:find("%S")
    if not first then return "" end
    local last = #line
    while line:find("^%s", last) do last = last - 1 end
    return line:sub(first, last)
end

function main(text)
    local lines = {}
    local start = 1
    while true do
        local stop = text:find("\n", start, true)
        if not stop then
            lines[#lines + 1] = trim(text:sub(start))
            break
        end
        lines[#lines + 1] = trim(text:sub(start, stop - 1))
        start = stop + 1
    end
    return table.concat(lines, "\n")
end
