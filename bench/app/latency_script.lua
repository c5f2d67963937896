-- Each note-on moves the score position one event on, as a score would.
position = 0
luascore = {
  initScore = function() end,
  firstPart = function() end,
  getPosition = function() return position, 1 end,
}
package.loaded.luascore = luascore
function onMidiIn(device, type, channel, data1, data2, time)
  if type == 9 then position = position + 1 end
end
